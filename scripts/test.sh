#!/usr/bin/env bash
# The whole set-up and test run on a fresh Debian 12 machine:
# installs what is missing, checks the code's format, builds with ASan and UBSan,
# runs every test,
# then builds the threaded parts under ThreadSanitizer and runs their tests,
# builds the Debian package and checks it unpacked (nothing is installed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev

cmake --preset tsan -DZINTRA_BUILD_BENCHMARKS=OFF
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# The Debian package, from its own release build (build/package, kept between runs).
package_dir=$(mktemp -d)
trap 'rm -rf "$package_dir"' EXIT
(cd "$package_dir" && JOBS="$jobs" bash "$OLDPWD/scripts/package.sh" >/dev/null)
bash scripts/check-package.sh "$package_dir"/zintra_*.deb
rm -rf "$package_dir"
# The window's close sequence when the X server dies, in the optimised program
# too: exit() from inside Qt meets what the sanitizers' builds hide.
bash tests/qt/xvfb-connection-lost.sh "$PWD/build/package/app/zintra"

# The 32-bit and 64-bit Windows builds: their tests under wine and the tone export compared with Linux's.
bash scripts/windows.sh
