#!/usr/bin/env bash
# Makes the pictures of the window in docs/ from the real program: the
# virtual bench with a 100 nF capacitor, the fast clock, a script that brings
# the window into each state and quits, under Xvfb (in the C mode: the
# specified captions, not the automatic mode's). The window draws itself
# into the file as it closes (ZINTRA_SCREENSHOT).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# ZINTRA_PRESET=dev takes the pictures with the debug build instead.
preset=${ZINTRA_PRESET:-release}
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
zintra=$root/build/$preset/app/zintra
# What the X11 libraries under Qt keep until exit is no leak of ours.
export LSAN_OPTIONS="suppressions=$root/tests/qt/lsan.supp"

source "$root/tests/qt/xserver.sh"
xserver_test_folder  # no calibration file: the meter starts uncalibrated, as on a first run
xserver_start 1024x768x24

# shot NAME SCRIPT-TEXT
shot() {
  local name=$1
  printf '%s\n' "$2" >"$name.zs"
  rm -f Zintra.cal
  ZINTRA_SCREENSHOT="$root/docs/$name.png" "$zintra" --bench C=100n --mode C --fast --script "$name.zs"
  echo "docs/$name.png: $(identify -format '%wx%h' "$root/docs/$name.png")"
}

shot screenshot-compact 'wait-for nF max 100
wait 1
quit'

shot screenshot-diagnostics 'click diagnostics
wait-for nF max 100
wait 1
quit'

shot screenshot-calibration 'wait-for nF max 100
click calibrate
wait 1
quit'

shot screenshot-calibrating 'wait-for nF max 100
click calibrate
click continue
wait 12
quit'
