#!/usr/bin/env bash
# Builds the Debian package zintra_<version>_<arch>.deb into the working
# directory: the two programs, the desktop entry and icons, the AppStream
# metainfo, the man pages, bash completion and the manual, the bench's ALSA
# plugins and their configuration (linked into /etc/alsa/conf.d, where
# alsa-lib reads it), with the packages it needs at run time declared. Install it with
#   sudo apt install ./zintra_1.10_amd64.deb
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out="$(pwd)"

bash "$src/scripts/install-deps.sh" --run

build="$src/build/package"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZINTRA_ALSA_CONF_LINK=/etc/alsa/conf.d -DZINTRA_BUILD_TESTS=OFF -DZINTRA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)

deb=$(find "$build/cpack" -maxdepth 1 -name 'zintra_*.deb' -newer "$build/CMakeCache.txt" | head -n 1)
if [ -z "$deb" ]; then
  echo "package.sh: cpack made no package" >&2
  exit 1
fi
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
