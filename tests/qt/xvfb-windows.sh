#!/usr/bin/env bash
# The real program's windows on screens of the sizes users have, under Xvfb,
# with and without a window manager (openbox): the main window, the bench
# panel, the precision readout and the sweep window open together
# (--bench --readout --sweep). Read from the X server, each window's frame
# (with the window manager's decorations) lies wholly inside the screen's
# available area, and where the screen has room for all of them, none covers
# another. On the largest screen a window the user moves comes back there in
# the next run, and one remembered off the screen (a larger screen's place,
# or a removed monitor's) comes back on it.
#
#   xvfb-windows.sh ZINTRA [--picture FOLDER]   FOLDER: a picture of each case
set -euo pipefail
zintra=$1
pictures=""
[ "${2:-}" = "--picture" ] && pictures=$3
for tool in Xvfb xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done
wms=(none openbox)
if ! command -v openbox >/dev/null; then
  echo "openbox is missing (bash scripts/install-deps.sh installs it): only the runs without a" \
    "window manager are made"
  wms=(none)
fi

source "$(dirname "$0")/xserver.sh"
xserver_test_folder

wm_pid=""
stop_wm() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  fi
  wm_pid=""
}
trap 'stop_wm; xserver_test_cleanup' EXIT

# The window manager, once it has taken the screen (it names itself on the root window).
start_wm() {
  openbox --sm-disable >wm.log 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "openbox did not start:"
  cat wm.log
  return 1
}

titles=('^Zintra v[0-9.]* — virtual bench$' '^Zintra — virtual bench$' '^Zintra precision readout$'
  '^Zintra — impedance sweep$')
names=(main bench readout sweep)

# The frame of the window titled $1 as "x y width height": the client's place
# and size widened by the decorations the window manager says it added.
frame_of() {
  local id x y w h l=0 r=0 t=0 b=0 extents
  id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
  [ -n "$id" ] || return 1
  eval "$(xwininfo -id "$id" | awk -F: '
    /Absolute upper-left X/ {print "x=" $2+0} /Absolute upper-left Y/ {print "y=" $2+0}
    /^ *Width/ {print "w=" $2+0} /^ *Height/ {print "h=" $2+0}')"
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [ -z "$extents" ] || IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# The available area: the window manager's work area, else the whole screen.
area_of() {
  local work
  work=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f1-4 | tr -d ' ')
  if [ -n "$work" ]; then
    tr , ' ' <<<"$work"
  else
    xwininfo -root | awk -F: '/^ *Width/ {w=$2+0} /^ *Height/ {h=$2+0} END {print 0, 0, w, h}'
  fi
}

# Checks the four frames against the area ($1: "overlap" to check that none
# covers another). Prints what is wrong; fails when anything is.
check_frames() {
  local -a f
  local ax ay aw ah i j wrong=0
  read -r ax ay aw ah <<<"$(area_of)"
  for i in 0 1 2 3; do
    f[i]=$(frame_of "${titles[i]}") || { echo "${names[i]}: not shown"; return 1; }
  done
  for i in 0 1 2 3; do
    local x y w h
    read -r x y w h <<<"${f[i]}"
    if [ "$x" -lt "$ax" ] || [ "$y" -lt "$ay" ] || [ $((x + w)) -gt $((ax + aw)) ] ||
      [ $((y + h)) -gt $((ay + ah)) ]; then
      echo "${names[i]} ($x,$y ${w}x$h) leaves the area ($ax,$ay ${aw}x$ah)"
      wrong=1
    fi
    [ "$1" = overlap ] || continue
    for ((j = 0; j < i; ++j)); do
      local x2 y2 w2 h2
      read -r x2 y2 w2 h2 <<<"${f[j]}"
      if [ "$x" -lt $((x2 + w2)) ] && [ "$x2" -lt $((x + w)) ] && [ "$y" -lt $((y2 + h2)) ] &&
        [ "$y2" -lt $((y + h)) ]; then
        echo "${names[i]} ($x,$y ${w}x$h) covers ${names[j]} ($x2,$y2 ${w2}x$h2)"
        wrong=1
      fi
    done
  done
  return "$wrong"
}

# Waits until the frames pass the check ($1 as for check_frames) three times
# running (the readout grows once its first reading comes); fails with what
# was last wrong after a minute.
wait_for_frames() {
  local good=0 report=""
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || { echo "zintra ended:"; cat err.txt; return 1; }
    if report=$(check_frames "$1"); then
      good=$((good + 1))
      [ "$good" -ge 3 ] && return 0
    else
      good=0
    fi
    sleep 0.1
  done
  echo "$report"
  return 1
}

start_zintra() {
  "$zintra" --bench C=100n --fast --readout --sweep >out.txt 2>err.txt &
  pid=$!
}

# The run ends as a user's would (Ctrl+Q in the main window), so the places are kept.
end_zintra() {
  local main
  main=$(xdotool search --onlyvisible --name "${titles[0]}" | head -1)
  for _ in $(seq 1 20); do
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main" \
      >/dev/null 2>&1 || true
    xdotool key --clearmodifiers ctrl+q >/dev/null 2>&1 || true
    for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
  done
  if kill -0 "$pid" 2>/dev/null; then echo "zintra did not end with Ctrl+Q"; return 1; fi
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "zintra ended with status $status:"; cat err.txt; return 1; }
}

failed=0
for wm in "${wms[@]}"; do
  for screen in 1024x768 1366x768 1920x1080; do
    case_name="$screen, window manager: $wm"
    export XDG_CONFIG_HOME=$work/config-$wm-$screen
    xserver_start "${screen}x24"
    [ "$wm" = none ] || start_wm
    start_zintra
    # 1024x768 has no room for the four side by side: each on the screen, that is all.
    check=overlap
    [ "$screen" = 1024x768 ] && check=inside
    if ! wait_for_frames "$check"; then
      echo "FAILED: $case_name"
      failed=1
    else
      echo "ok: $case_name"
    fi
    if [ -n "$pictures" ]; then
      import -window root "$pictures/windows-$wm-$screen.png" 2>/dev/null || true
    fi
    if [ "$screen" = 1920x1080 ]; then
      # The user moves the readout into the bottom right corner, then quits.
      readout=$(xdotool search --onlyvisible --name "${titles[2]}" | head -1)
      read -r _ _ w h <<<"$(frame_of "${titles[2]}")"
      xdotool windowmove --sync "$readout" $((1920 - w - 40)) $((1080 - h - 40)) 2>/dev/null || true
      wait_for_frames overlap || { echo "FAILED: the moved readout covers a window"; failed=1; }
      moved=$(frame_of "${titles[2]}")
      end_zintra || failed=1
      [ -f "$XDG_CONFIG_HOME/zintra/windows.conf" ] || { echo "FAILED: no place kept"; failed=1; }
      start_zintra
      wait_for_frames overlap || { echo "FAILED: $case_name, second run"; failed=1; }
      again=$(frame_of "${titles[2]}")
      if [ "$again" != "$moved" ]; then
        echo "FAILED: the moved readout was at $moved, the next run opened it at $again"
        failed=1
      else
        echo "ok: $case_name, the moved readout came back at $again"
      fi
      end_zintra || failed=1
    fi
    if [ "$screen" = 1366x768 ]; then
      # Places remembered off this screen: each window comes back on it.
      end_zintra || failed=1
      printf '[1366x768]\nmain=3000,2000,379,105\nreadout=-900,600,476,268\n' \
        >"$XDG_CONFIG_HOME/zintra/windows.conf"
      start_zintra
      if wait_for_frames overlap; then
        echo "ok: $case_name, places from off the screen brought back onto it"
      else
        echo "FAILED: $case_name, places from off the screen"
        failed=1
      fi
    fi
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; }
    stop_wm
    xserver_stop
  done
done
exit "$failed"
