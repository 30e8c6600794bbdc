#!/usr/bin/env bash
# The real program on a machine without a sound card, under Xvfb: ALSA given
# an empty configuration has no device at all. The window keeps its two lines
# ("soundcard error :" / "no soundcard detected"), shows the reason below
# them and a button; a click on the button ends the run (the close sequence
# runs) and starts the program again on the virtual bench (without the
# options of the card), which then quits with Ctrl+Q and status 0.
set -euo pipefail
zintra=$1
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done

source "$(dirname "$0")/xserver.sh"

xserver_test_folder
: >empty-alsa.conf
export ALSA_CONFIG_PATH=$work/empty-alsa.conf

xserver_start 1024x768x24

# The window called $1 once it is shown (the program must still run).
wait_for_window() {
  local found=""
  for _ in $(seq 1 600); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "zintra ended before \"$1\" came up:"; cat err.txt; exit 1; }
    sleep 0.1
  done
  [ -n "$found" ] || { echo "no window \"$1\" came up"; cat err.txt; exit 1; }
  echo "$found"
}

# The sound card named as a user names it: the bench is started without
# these options, which it refuses.
"$zintra" --device default --mixer=default >out.txt 2>err.txt &
pid=$!
main=$(wait_for_window '^Zintra v[0-9.]*$')
grep -q "playback default: cannot be opened" err.txt ||
  { echo "the reason is not on standard error:"; cat err.txt; exit 1; }
# The window is taller than its face (84 pixels): the reason and the button below it.
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$HEIGHT" -gt 84 ] || { echo "nothing below the message: the window is ${WIDTH}x$HEIGHT"; exit 1; }
if [ -n "${ZINTRA_NO_CARD_PICTURE:-}" ]; then import -window "$main" "$ZINTRA_NO_CARD_PICTURE"; fi
# The reason is drawn in the window, in the colour of the message (dark red).
import -window "$main" -crop "${WIDTH}x$((HEIGHT - 84))+0+84" +repage below.txt
grep -Eqi "#D00000|srgb\(208,0,0\)" below.txt ||
  { echo "no text of the message's colour below the message"; exit 1; }

# The button: at the left of the window's bottom edge.
xdotool mousemove --window "$main" 30 $((HEIGHT - 16)) click 1
bench=$(wait_for_window 'Zintra v[0-9.]* — virtual bench')
grep -q "starting again on the virtual bench (--bench C=100n)" err.txt ||
  { echo "no word of the bench on standard error:"; cat err.txt; exit 1; }
for _ in $(seq 1 20); do
  xdotool windowfocus --sync "$bench" >/dev/null 2>&1 || true
  xdotool key --window "$bench" ctrl+q >/dev/null 2>&1 || true
  for _ in $(seq 1 5); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
done
if kill -0 "$pid" 2>/dev/null; then echo "the bench did not end with Ctrl+Q"; exit 1; fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "the bench ended with status $status, not 0:"; cat err.txt; exit 1; }
echo "without a card the window said why, and its button started the bench"
