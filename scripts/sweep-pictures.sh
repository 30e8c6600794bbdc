#!/usr/bin/env bash
# Makes the sweep picture of the manual (docs/sweep-speaker.png) from the real
# program: a calibrated sweep of a loudspeaker model on the virtual bench, drawn
# by zintra-cli sweep-plot. Uses the release build (bash scripts/run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${ZINTRA_BUILD:-$top/build/release}
if [ ! -x "$build/app/zintra" ] || [ ! -x "$build/tools/zintra-cli" ]; then
  cmake --preset release -DZINTRA_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset release --target zintra zintra-cli
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > speaker.zs <<'END'
wait 12
dut open
sweep-calibrate open 20 20000 61
dut short
sweep-calibrate short
dut speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,mms=12g)
sweep 20 20000 61
sweep-speaker
sweep-save speaker.csv
quit
END
"$build/app/zintra" --headless --fast --bench open --script speaker.zs | grep '^speaker '
"$build/tools/zintra-cli" sweep-plot speaker.csv -o "$top/docs/sweep-speaker.png" \
  --title "speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45) on the bench, calibrated" --size 900x520
echo "wrote docs/sweep-speaker.png"
