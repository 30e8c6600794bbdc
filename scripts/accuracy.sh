#!/usr/bin/env bash
# The meter's accuracy on the virtual bench, for the manual: the specified
# display and the precision readout, on the ideal and on the typical card
# (calibrated open/short, with the channel calibration and --reference 9950),
# three components per decade, 16 readings each after settling, with the fast
# clock. Writes docs/accuracy.png and docs/accuracy.md.
#
#   bash scripts/accuracy.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --run
PYTHON=/usr/bin/python3  # Debian's, with Debian's matplotlib
[ -x "$PYTHON" ] || PYTHON=python3
if ! "$PYTHON" -c 'import matplotlib' 2>/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: python3-matplotlib"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends python3-matplotlib
fi

# Warnings are not what this measures (GCC 12 at -O3 warns falsely in places).
cmake --preset release -DZINTRA_WERROR=OFF >/dev/null
cmake --build --preset release --target zintra -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$PYTHON" scripts/accuracy.py --zintra "$PWD/build/release/app/zintra" --work "$work" \
  --png docs/accuracy.png --table docs/accuracy.md
# The impedance sweep's section, after the readings'.
{
  printf '\n## The impedance sweep (scripts/sweep-accuracy.py)\n\n'
  "$PYTHON" scripts/sweep-accuracy.py --zintra "$PWD/build/release/app/zintra"
} >>docs/accuracy.md
echo "accuracy: docs/accuracy.png and docs/accuracy.md written"
