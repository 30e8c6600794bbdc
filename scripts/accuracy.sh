#!/usr/bin/env bash
# The meter's accuracy on the virtual bench, for the manual: the precision
# readout's error, its stated uncertainty and how often the true value lies
# within it, beside the specified display's error, on every card profile
# (ideal, typical, usb), each calibrated (open/short and channels) with its
# reference, and a 10 ohm or 100 ohm reference for the lowest impedances.
# Writes docs/accuracy.png and docs/accuracy.md; the sweep and loudspeaker
# rows come from scripts/sweep-accuracy.py when it is there (called as
# "sweep-accuracy.py --zintra BIN --work DIR --table FILE.md --jobs N", its
# markdown table put under the page's "Sweeps and loudspeakers" heading).
#
#   bash scripts/accuracy.sh          (ZINTRA_JOBS=N: at most N runs at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZINTRA_JOBS:-$(nproc)}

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
cmake --build --preset release --target zintra -j "$jobs"
zintra="$PWD/build/release/app/zintra"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sweep_args=()
if [ -f scripts/sweep-accuracy.py ]; then
  mkdir -p "$work/sweep"
  "$PYTHON" scripts/sweep-accuracy.py --zintra "$zintra" --work "$work/sweep" \
    --table "$work/sweep.md" --jobs "$jobs"
  sweep_args=(--sweep-table "$work/sweep.md")
fi
mkdir -p "$work/parts"
"$PYTHON" scripts/accuracy.py --zintra "$zintra" --work "$work/parts" --jobs "$jobs" \
  --png docs/accuracy.png --table docs/accuracy.md "${sweep_args[@]}"
echo "accuracy: docs/accuracy.png and docs/accuracy.md written"
