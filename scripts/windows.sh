#!/usr/bin/env bash
# The 32-bit Windows programs, built and tested on Debian 12:
#   installs the cross compilers, wine and the test tools (scripts/windows-deps.sh),
#   cross-builds zintra.exe, zintra-cli.exe and the test programs (preset windows),
#   runs the tests under wine, compares the Windows tone export byte for byte and
#   the rows of zintra-cli analyse field for field with the Linux ones, packs
#   build/windows/zintra-windows.zip and the installer build/windows/zintra-setup.exe,
#   and tries the installer in a fresh wine prefix (scripts/windows-test-installer.sh).
# Options: --no-install (skip the package check), --no-tests (build and pack only).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

install=1
tests=1
for arg in "$@"; do
  case $arg in
    --no-install) install=0 ;;
    --no-tests) tests=0 ;;
    *) echo "windows.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

if [ $install = 1 ]; then bash scripts/windows-deps.sh; fi

build=$root/build/windows
mkdir -p "$build"
# wine's own state lives in the build folder: nothing in the user's home is touched.
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

jobs=${ZINTRA_JOBS:-$(nproc)}
cmake --preset windows
cmake --build --preset windows -j "$jobs"

if [ $tests = 1 ]; then
  # A new prefix is set up by wine in the background after wineboot returns:
  # wait for it, or the first window test meets a half-made prefix and no window.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # A program that crashes prints wine's backtrace and ends: without this wine's
  # debugger shows a crash dialog on the test display and waits for a click.
  # Then wait for that wine to end: a wine server still running from here has
  # no display, and the window tests would get no windows from it.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  # A sound server and a display of the run's own for the winmm and window tests.
  # shellcheck source=scripts/windows-test-env.sh
  source scripts/windows-test-env.sh
  windows_test_env_start "$build"
  trap 'windows_test_env_stop; wineserver -k >/dev/null 2>&1 || true' EXIT
  ctest --preset windows -j "$jobs"
  bash scripts/windows-compare-tone.sh "$build/tools/zintra-cli.exe"
  bash scripts/windows-compare-analyse.sh "$build/tools/zintra-cli.exe"

  # The meter itself, headless on the bench: a calibration, then a reading.
  work=$build/headless-run
  rm -rf "$work" && mkdir -p "$work"
  cat > "$work/calibrate.zs" <<'END'
click calibrate
click continue
wait-for shortcircuit max 200
dut short
click continue
wait-for "calibration done" max 200
dut C=47n
wait-for nF max 60
quit
END
  (cd "$work" && wine "$build/app/win32/zintra.exe" --headless --fast --bench open \
     --script calibrate.zs > console.txt)
  grep -q 'calibration done' "$work/console.txt"
  [ -s "$work/Zintra.cal" ]
  echo "windows.sh: headless calibration on the bench: $(grep -o 'result="[^"]*nF"' "$work/console.txt" | tail -1)"

  # The window, started the real way on the bench, its face saved when it closes.
  printf 'wait 30\nquit\n' > "$work/window.zs"
  (cd "$work" && ZINTRA_SCREENSHOT=window.bmp timeout 60 wine "$build/app/win32/zintra.exe" \
     --fast --bench C=47n --script window.zs >/dev/null) || true
  if [ -f "$work/window.bmp" ]; then
    convert "$work/window.bmp" "$build/window.png"
    echo "windows.sh: the window's face: $build/window.png ($(identify -format '%wx%h' "$build/window.png"))"
  else
    echo "windows.sh: the window saved no picture of its face" >&2
    exit 1
  fi
  windows_test_env_stop
fi

# The zip and the installer: the two programs stripped, the icon and the manual.
bash scripts/windows-package.sh "$build"
if [ $tests = 1 ]; then bash scripts/windows-test-installer.sh "$build"; fi
wineserver -w
trap - EXIT
