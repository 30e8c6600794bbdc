#!/usr/bin/env bash
# The real program on an X server (Xvfb) with the virtual bench: its window
# appears with the client size 377 x 84 and is painted (the server's own
# picture of it is not blank); its own picture, taken as it closes on the
# script's quit, has the same size; and it ends with status 0. Being a
# scripted run, it neither opens at the user's remembered place nor changes it.
set -euo pipefail
zintra=$1
for tool in Xvfb xwininfo import identify convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done
source "$(dirname "$0")/xserver.sh"

xserver_test_folder  # the calibration file, if any, is this run's own
cat > run.zs <<'SCRIPT'
wait-for nF max 100
wait 6
quit
SCRIPT

xserver_start 800x600x24
# A user's remembered places, which a scripted run neither uses nor changes.
mkdir -p "$XDG_CONFIG_HOME/zintra"
printf '[800x600]\nmain=0,0,379,105\n' >"$XDG_CONFIG_HOME/zintra/windows.conf"
cp "$XDG_CONFIG_HOME/zintra/windows.conf" places.before
ZINTRA_SCREENSHOT="$work/own.png" "$zintra" --bench C=100n --script run.zs &
pid=$!
id=""
for _ in $(seq 1 300); do
  id=$(xwininfo -root -tree | awk '/"Zintra v/ {print $1; exit}')
  [ -n "$id" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$id" ] || { echo "no Zintra window appeared"; exit 1; }
geometry=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
left=$(xwininfo -id "$id" | awk '/Absolute upper-left X:/ {print $4}')
echo "window $id $geometry"
# Painted: more than a handful of colours, the background among them.
painted=""
for _ in $(seq 1 50); do
  import -window "$id" server.png 2>/dev/null || true
  if [ -f server.png ] && [ "$(identify -format %k server.png)" -gt 8 ]; then
    painted=yes
    break
  fi
  sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
[ "$geometry" = "377x84" ] || { echo "window is $geometry, not 377x84"; exit 1; }
[ -n "$painted" ] || { echo "the window stayed blank on the server"; exit 1; }
[ "$status" -eq 0 ] || { echo "zintra ended with status $status"; exit 1; }
[ "$left" -gt 0 ] || { echo "the scripted run opened at the user's remembered place"; exit 1; }
cmp -s places.before "$XDG_CONFIG_HOME/zintra/windows.conf" ||
  { echo "the scripted run changed the user's remembered places"; exit 1; }

server_size=$(identify -format %wx%h server.png)
own_size=$(identify -format %wx%h own.png)
background=$(convert server.png -format "%[pixel:p{2,2}]" info:)
echo "server picture $server_size, background $background; own picture $own_size"
[ "$server_size" = "377x84" ] || { echo "server picture is $server_size"; exit 1; }
[ "$own_size" = "377x84" ] || { echo "own picture is $own_size"; exit 1; }
case "$background" in
  "srgb(159,175,159)" | "rgb(159,175,159)") ;;
  *) echo "background is $background, not 159,175,159"; exit 1 ;;
esac
