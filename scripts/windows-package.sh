#!/usr/bin/env bash
# Packs the Windows programs of a build folder (default build/windows): the
# stripped programs, the icon and the manual staged in <build>/package/zintra,
# the zip of that folder (zintra-windows.zip) and the installer made from it
# with NSIS (zintra-setup.exe, packaging/windows/zintra.nsi).
# Usage: windows-package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build/windows}
version=$(sed -n 's/^project(Zintra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
strip=${ZINTRA_MINGW_STRIP:-i686-w64-mingw32-strip}

package=$build/package/zintra
rm -rf "$build/package" "$build/zintra-windows.zip" "$build/zintra-setup.exe"
mkdir -p "$package"
# The debugging symbols stay in the build folder's copies.
"$strip" -o "$package/zintra.exe" "$build/app/win32/zintra.exe"
"$strip" -o "$package/zintra-cli.exe" "$build/tools/zintra-cli.exe"
cp app/win32/zintra.ico "$package/"
cp docs/manual.md "$package/manual.md"
cp docs/*.png "$package/" 2>/dev/null || true
(cd "$build/package" && zip -q -r "$build/zintra-windows.zip" zintra)
echo "windows-package.sh: $build/zintra-windows.zip"

makensis -V2 -DVERSION="$version" -DSTAGE="$package" -DOUTFILE="$build/zintra-setup.exe" \
  packaging/windows/zintra.nsi
echo "windows-package.sh: $build/zintra-setup.exe ($(du -k "$build/zintra-setup.exe" | cut -f1) KB," \
  "the programs $(du -k "$package/zintra.exe" | cut -f1) KB and" \
  "$(du -k "$package/zintra-cli.exe" | cut -f1) KB stripped)"
