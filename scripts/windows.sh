#!/usr/bin/env bash
# The 32-bit and the 64-bit Windows programs, built and tested on Debian 12:
#   installs the cross compilers, wine and the test tools (scripts/windows-deps.sh),
#   cross-builds zintra.exe, zintra-cli.exe and the test programs (presets
#   windows and windows64), runs the tests under wine (each build in a wine
#   prefix of its width), measures through winmm on the sound server's line
#   input, compares the Windows tone export byte for byte and the rows of
#   zintra-cli analyse field for field with the Linux ones, and packs
#   build/windows/zintra-windows.zip and the installer build/windows/zintra-setup.exe
#   (the 32-bit programs, which run everywhere), and tries the installer in a
#   fresh wine prefix (scripts/windows-test-installer.sh).
# The bench calibration and the window's picture run on the 32-bit build only:
# the window and the bench are the same code in both widths, and the width's
# own differences (pointer-sized fields, the wave headers, the event thread,
# the readings' arithmetic) are what its test programs, the measurement
# through winmm and the comparisons exercise.
# Options: --no-install (skip the package check), --no-tests (build and pack
# only), --no-64 (the 32-bit build only).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

install=1
tests=1
wide=1
for arg in "$@"; do
  case $arg in
    --no-install) install=0 ;;
    --no-tests) tests=0 ;;
    --no-64) wide=0 ;;
    *) echo "windows.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

jobs=${ZINTRA_JOBS:-$(nproc)}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# One build and its tests: preset, build folder, wine's width, wine's loader.
build_and_test() {
  local preset=$1 build=$2 arch=$3
  export ZINTRA_WINE=$4
  mkdir -p "$build"
  # wine's own state lives in the build folder: nothing in the user's home is touched.
  export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  [ $tests = 1 ] || return 0

  # A new prefix is set up by wine in the background after wineboot returns:
  # wait for it, or the first window test meets a half-made prefix and no window.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$ZINTRA_WINE" wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # A program that crashes prints wine's backtrace and ends: without this wine's
  # debugger shows a crash dialog on the test display and waits for a click.
  # Then wait for that wine to end: a wine server still running from here has
  # no display, and the window tests would get no windows from it.
  "$ZINTRA_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  wineserver -w
  # A sound server and a display of the run's own for the winmm and window tests.
  # shellcheck source=scripts/windows-test-env.sh
  source scripts/windows-test-env.sh
  windows_test_env_start "$build"
  trap 'windows_test_env_stop; wineserver -k >/dev/null 2>&1 || true' EXIT
  ctest --preset "$preset" -j "$jobs"
  bash scripts/windows-compare-tone.sh "$build/tools/zintra-cli.exe"
  bash scripts/windows-compare-analyse.sh "$build/tools/zintra-cli.exe"

  work=$build/headless-run
  rm -rf "$work" && mkdir -p "$work"
  # The meter on the sound card through winmm: the sound server's line input
  # (windows-test-env.sh) gives the junction half the drive, which is 10 kOhm
  # against the reference; the card has no mixer with a line input, as on
  # every Windows since Vista.
  printf 'click R\nwait 60\nquit\n' > "$work/card.zs"
  (cd "$work" && "$ZINTRA_WINE" "$build/app/win32/zintra.exe" --headless --device ZintraLine \
     --script card.zs > card.txt 2> card-errors.txt) || true
  if grep -q 'no line in detected' "$work/card.txt" ||
     ! grep -o 'precise="[0-9.]* kΩ"' "$work/card.txt" | tail -1 |
       awk -F'"' '{ split($2, v, " "); exit !(v[1] > 9.9 && v[1] < 10.1) }'; then
    echo "windows.sh ($preset): the meter read no 10 kOhm through winmm:" >&2
    cat "$work/card.txt" "$work/card-errors.txt" >&2
    exit 1
  fi
  echo "windows.sh ($preset): through winmm on the line input: $(grep -o 'precise="[^"]*"' "$work/card.txt" | tail -1)"
  if [ "$preset" = windows ]; then bench_and_window "$build"; fi
  windows_test_env_stop
  wineserver -w
}

# The meter itself, headless on the bench, as unpacked from its zip into a
# folder with letters beyond ASCII: a calibration (kept beside the program),
# then a reading, its script saved with the mark of UTF-8 and its log named
# with such letters; a UTF-16 script, the options the run applies, and
# --data-folder. Then the window, started the real way on the bench, its face
# saved when it closes.
bench_and_window() {
  local build=$1 work=$1/headless-run
  local portable="$work/Zintra µΩ"
  rm -rf "$portable" && mkdir -p "$portable"
  cp "$build/app/win32/zintra.exe" "$portable/"
  local zintra=$portable/zintra.exe
  local calibration='click calibrate
click continue
wait-for shortcircuit max 200
dut short
click continue
wait-for "calibration done" max 200
dut C=47n
wait-for nF max 60
quit'
  printf '\xef\xbb\xbf%s\n' "$calibration" > "$work/calibrate µ.zs"
  (cd "$work" && wine "$zintra" --headless --fast --bench open --mode C --script "calibrate µ.zs" \
     --log 'readings µΩ.csv' > console.txt)
  grep -q 'calibration done' "$work/console.txt"
  [ -s "$portable/Zintra.cal" ]
  [ "$(grep -c ',"47.0 nF",' "$work/readings µΩ.csv")" -gt 0 ]
  echo "windows.sh: headless calibration on the bench: $(grep -o 'result="[^"]*nF"' "$work/console.txt" | tail -1)"

  # A script saved as UTF-16, and --mode applied: an inductor in mode L.
  printf 'wait-for mH max 60\nquit\n' | iconv -f UTF-8 -t UTF-16 > "$work/inductor.zs"
  (cd "$work" && wine "$zintra" --headless --fast --bench L=10m --mode L --script inductor.zs \
     > inductor.txt)
  grep -q 'result="[^"]*mH"' "$work/inductor.txt"
  # Bad values of the options the run applies are refused as on Linux.
  local bad status
  for bad in "--mode X" "--reference abc" "--model circle" "--sweep"; do
    status=0
    # shellcheck disable=SC2086
    wine "$zintra" --headless --fast --bench open $bad > /dev/null 2> "$work/bad.txt" || status=$?
    if [ $status != 2 ] || ! grep -q "^zintra: " "$work/bad.txt"; then
      echo "windows.sh: zintra.exe $bad: exit status $status, not 2" >&2
      exit 1
    fi
  done
  # --data-folder: the calibration goes to %APPDATA%\Zintra.
  local appdata
  appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | head -1)
  rm -rf "$appdata/Zintra"
  printf '%s\n' "$calibration" > "$work/calibrate.zs"
  (cd "$work" && wine "$zintra" --headless --fast --bench open --data-folder --script calibrate.zs \
     > data-folder.txt)
  [ -s "$appdata/Zintra/Zintra.cal" ]
  rm -rf "$appdata/Zintra"

  # The window, started the real way on the bench, its face saved when it closes.
  printf 'wait 30\nquit\n' > "$work/window.zs"
  (cd "$work" && ZINTRA_SCREENSHOT="$work/window.bmp" timeout 60 wine "$zintra" \
     --fast --bench C=47n --script window.zs >/dev/null) || true
  if [ -f "$work/window.bmp" ]; then
    convert "$work/window.bmp" "$build/window.png"
    echo "windows.sh: the window's face: $build/window.png ($(identify -format '%wx%h' "$build/window.png"))"
  else
    echo "windows.sh: the window saved no picture of its face" >&2
    exit 1
  fi
}

if [ $install = 1 ]; then bash scripts/windows-deps.sh; fi
build_and_test windows "$root/build/windows" win32 wine
if [ $wide = 1 ]; then build_and_test windows64 "$root/build/windows64" win64 /usr/lib/wine/wine64; fi
build=$root/build/windows
export WINEPREFIX=$build/wineprefix

# The zip and the installer: the two programs stripped, the icon and the manual.
bash scripts/windows-package.sh "$build"
if [ $tests = 1 ]; then bash scripts/windows-test-installer.sh "$build"; fi
wineserver -w
trap - EXIT
