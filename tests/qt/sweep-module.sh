#!/usr/bin/env bash
# The sweep window's module is loaded when the window opens, not before: the
# program measuring without it has neither the module nor Qt Charts mapped;
# with --sweep it maps both, opens the window without a complaint and ends
# with status 0.
set -euo pipefail
zintra=$(realpath "$1")
command -v xvfb-run >/dev/null || { echo "missing xvfb-run (bash scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # the calibration file, if any, is this run's own
printf 'wait-for nF max 100\nwait 8\nquit\n' >run.zs

export ZINTRA="$zintra" WORK="$work"
xvfb-run -a -s "-screen 0 800x600x24" bash -euo pipefail -c '
  # What the running program has mapped once it measures, and how it ended.
  run() {
    local label=$1
    shift
    "$ZINTRA" --bench C=100n --script "$WORK/run.zs" "$@" 2>"$WORK/$label.err" &
    local pid=$!
    # The window is up with the first reading, a couple of seconds in.
    sleep 3
    cp "/proc/$pid/maps" "$WORK/$label.maps" 2>/dev/null || true
    wait "$pid" || { echo "$label: status $?"; cat "$WORK/$label.err"; exit 1; }
    [ -s "$WORK/$label.maps" ] || { echo "$label: ended before its memory map was read"; exit 1; }
  }
  run plain
  if grep -q -e zintra-sweep -e libQt6Charts "$WORK/plain.maps"; then
    echo "without the sweep window:"
    grep -e zintra-sweep -e libQt6Charts "$WORK/plain.maps" | head -3
    exit 1
  fi
  run sweep --sweep
  grep -q "/zintra-sweep.so" "$WORK/sweep.maps" || { echo "the module is not loaded"; exit 1; }
  grep -q "libQt6Charts" "$WORK/sweep.maps" || { echo "Qt Charts is not loaded"; exit 1; }
  if grep -q "sweep window cannot be opened" "$WORK/sweep.err"; then
    cat "$WORK/sweep.err"
    exit 1
  fi
'
echo "sweep module: ok"
