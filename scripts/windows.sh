#!/usr/bin/env bash
# The 32-bit Windows programs, built and tested on Debian 12:
#   installs the cross compilers, wine and the test tools (scripts/windows-deps.sh),
#   cross-builds zintra.exe, zintra-cli.exe and the test programs (preset windows),
#   runs the tests under wine, compares the Windows tone export byte for byte
#   with the Linux one, and packs build/windows/zintra-windows.zip.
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
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  ctest --preset windows -j "$jobs"
  bash scripts/windows-compare-tone.sh "$build/tools/zintra-cli.exe"
fi

# The zip: the two programs and the manual.
package=$build/package/zintra
rm -rf "$build/package" "$build/zintra-windows.zip"
mkdir -p "$package"
cp "$build/tools/zintra-cli.exe" "$package/"
if [ -f "$build/app/win32/zintra.exe" ]; then cp "$build/app/win32/zintra.exe" "$package/"; fi
cp docs/manual.md "$package/manual.md"
cp docs/*.png "$package/" 2>/dev/null || true
(cd "$build/package" && zip -q -r "$build/zintra-windows.zip" zintra)
echo "windows.sh: $build/zintra-windows.zip"
wineserver -w
trap - EXIT
