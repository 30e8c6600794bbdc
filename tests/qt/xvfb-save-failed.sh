#!/usr/bin/env bash
# A calibration that cannot be saved, seen through the real program's window
# under Xvfb: "Zintra.cal" is a link that belongs to another user, a script
# calibrates on the bench and quits; the message box comes up before the
# window goes, is dismissed with the keyboard as a user would, and the program
# ends with status 5, the other user's file untouched.
set -euo pipefail
zintra=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root can give a link to another user"
  exit 77
fi

source "$(dirname "$0")/xserver.sh"

xserver_test_folder
printf '1234567\r\n0.5\r\n3.3E-11\r\n2E-6\r\n' > victim
cp victim victim.before
ln -s "$work/victim" Zintra.cal
chown -h 4321:4321 Zintra.cal
cat > run.zs <<'SCRIPT'
click calibrate
click calibrate
wait-for shortcircuit max 300
dut short
click calibrate
wait-for "calibration done" max 300
quit
SCRIPT

xserver_start 800x600x24

"$zintra" --bench open --fast --script run.zs >out.txt 2>err.txt &
pid=$!
# The box is a window of its own named "Zintra" (the main window's name says
# "virtual bench").
box=""
for _ in $(seq 1 600); do
  box=$(xdotool search --onlyvisible --name '^Zintra$' 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "zintra ended without a message box:"; cat err.txt; exit 1; }
  sleep 0.1
done
[ -n "$box" ] || { echo "no message box came up"; cat err.txt; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "zintra did not wait for the box"; exit 1; }
grep -q "calibration not saved: .*another user" err.txt ||
  { echo "the reason is not on standard error:"; cat err.txt; exit 1; }
if [ -n "${ZINTRA_BOX_PICTURE:-}" ]; then import -window "$box" "$ZINTRA_BOX_PICTURE"; fi

# The user presses Enter on the box (again, should a key come before the box takes keys).
for _ in $(seq 1 20); do
  xdotool windowfocus --sync "$box" >/dev/null 2>&1 || true
  xdotool key --window "$box" Return >/dev/null 2>&1 || true
  for _ in $(seq 1 5); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
done
status=0
if kill -0 "$pid" 2>/dev/null; then echo "zintra did not end when the box was dismissed"; exit 1; fi
wait "$pid" || status=$?
pid=""
[ "$status" -eq 5 ] || { echo "zintra ended with status $status, not 5:"; cat err.txt; exit 1; }
cmp -s victim victim.before || { echo "the other user's file was changed"; exit 1; }
[ -L Zintra.cal ] || { echo "the link was replaced"; exit 1; }
echo "the message box came up, was dismissed, and zintra ended with status 5"
