#!/usr/bin/env bash
# The window system's connection lost under the running window: the X server
# is killed while the meter runs, and the close sequence still runs. Seen from
# outside by the calibration file, which only the close sequence writes (after
# a calibration completed by the script).
set -euo pipefail
zintra=$1
source "$(dirname "$0")/xserver.sh"

xserver_test_folder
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

xserver_start 800x600x24

"$zintra" --bench open --fast --script run.zs --log run.csv >out.txt 2>err.txt &
pid=$!
# The calibration is done once the log has a row in mode R (after the time and the seconds).
for _ in $(seq 1 1200); do
  grep -q '^[^,]*,[0-9.]*,R,' run.csv 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "zintra ended early:"; cat err.txt; exit 1; }
  sleep 0.1
done
grep -q '^[^,]*,[0-9.]*,R,' run.csv || { echo "the calibration did not finish"; kill "$pid"; exit 1; }
[ ! -e Zintra.cal ] || { echo "Zintra.cal exists before the close"; exit 1; }

# Killed as a crash would (the lock and socket it leaves are removed).
xserver_kill
status=0
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then echo "zintra did not end when the display went away"; kill -9 "$pid"; exit 1; fi
wait "$pid" || status=$?
pid=""
echo "zintra ended with status $status when its display went away"
[ -f Zintra.cal ] || { echo "the close sequence did not run: no Zintra.cal"; cat err.txt; exit 1; }
lines=$(tr -cd '\n' < Zintra.cal | wc -c)
[ "$lines" -eq 4 ] || { echo "Zintra.cal has $lines lines"; exit 1; }
echo "the close sequence ran: Zintra.cal written"
