#!/usr/bin/env bash
# The window system's connection lost under the running window: the X server
# is killed while the meter runs, and the close sequence still runs. Seen from
# outside by the calibration file, which only the close sequence writes (after
# a calibration completed by the script).
set -euo pipefail
zintra=$1
command -v Xvfb >/dev/null || { echo "missing Xvfb (bash scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
xvfb=""
display=""
# A server killed with SIGKILL leaves its lock and socket behind: the test
# removes those of its own server, or every run would take a display number.
forget_display() {
  [ -n "$display" ] && rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
  display=""
}
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  forget_display
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cat > run.zs <<'SCRIPT'
click calibrate
click calibrate
wait-for shortcircuit max 300
dut short
click calibrate
wait-for "calibration done" max 300
click R
wait 1000000
SCRIPT

# A display number of its own: unused, or left by a server that is gone (its
# lock names a process that no longer runs).
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
  owner=$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null || true)
  if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

DISPLAY=":$display" "$zintra" --bench open --fast --script run.zs --log run.csv >out.txt 2>err.txt &
pid=$!
# The calibration is done once the log has a row in mode R (after the time and the seconds).
for _ in $(seq 1 1200); do
  grep -q '^[^,]*,[0-9.]*,R,' run.csv 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "zintra ended early:"; cat err.txt; exit 1; }
  sleep 0.1
done
grep -q '^[^,]*,[0-9.]*,R,' run.csv || { echo "the calibration did not finish"; kill "$pid"; exit 1; }
[ ! -e Zintra.cal ] || { echo "Zintra.cal exists before the close"; exit 1; }

kill -9 "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""
forget_display
status=0
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then echo "zintra did not end when the display went away"; kill -9 "$pid"; exit 1; fi
wait "$pid" || status=$?
echo "zintra ended with status $status when its display went away"
[ -f Zintra.cal ] || { echo "the close sequence did not run: no Zintra.cal"; cat err.txt; exit 1; }
lines=$(tr -cd '\n' < Zintra.cal | wc -c)
[ "$lines" -eq 4 ] || { echo "Zintra.cal has $lines lines"; exit 1; }
echo "the close sequence ran: Zintra.cal written"
