#!/usr/bin/env bash
# The sweep window's module is loaded when the window opens, not before: the
# program measuring without it has neither the module nor Qt Charts mapped;
# with --sweep it maps both, opens the window without a complaint and ends
# with status 0.
set -euo pipefail
zintra=$(realpath "$1")
source "$(dirname "$0")/xserver.sh"

xserver_test_folder  # the calibration file, if any, is this run's own
printf 'wait-for nF max 100\nwait 8\nquit\n' >run.zs

# What the running program has mapped once it measures, and how it ended.
run() {
  local label=$1
  shift
  "$zintra" --bench C=100n --script run.zs --log "$label.csv" "$@" 2>"$label.err" &
  pid=$!
  # The window is up with the first reading: the log's first row after its header.
  for _ in $(seq 1200); do
    [ "$(wc -l <"$label.csv" 2>/dev/null || echo 0)" -ge 2 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cp "/proc/$pid/maps" "$label.maps" 2>/dev/null || true
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { echo "$label: status $status"; cat "$label.err"; exit 1; }
  [ -s "$label.maps" ] || { echo "$label: ended before its memory map was read"; exit 1; }
}

xserver_start 800x600x24
run plain
if grep -q -e zintra-sweep -e libQt6Charts plain.maps; then
  echo "without the sweep window:"
  grep -e zintra-sweep -e libQt6Charts plain.maps | head -3
  exit 1
fi
run sweep --sweep
grep -q "/zintra-sweep.so" sweep.maps || { echo "the module is not loaded"; exit 1; }
grep -q "libQt6Charts" sweep.maps || { echo "Qt Charts is not loaded"; exit 1; }
if grep -q "sweep window cannot be opened" sweep.err; then
  cat sweep.err
  exit 1
fi
echo "sweep module: ok"
