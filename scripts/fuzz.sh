#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan and UBSan with
# float-cast-overflow) and runs each for SECONDS, one after the other.
#   bash scripts/fuzz.sh SECONDS [TARGET...]     e.g. bash scripts/fuzz.sh 600 calibration_file
# Each target starts from its seed corpus (fuzz/corpus/NAME) and keeps what it
# learns in build/fuzz/corpus/NAME for the next run. An input that makes a
# target fail is left in build/fuzz/artifacts/NAME/; copy it to
# fuzz/regressions/NAME/ once the fault is mended, and the test run replays it.
# ZINTRA_FUZZ_SEED fixes libFuzzer's random seed (CI does, so that a run
# explores the same inputs on every machine); without it each run differs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: bash scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

bash scripts/install-deps.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in build/fuzz/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

failed=()
for name in "${targets[@]}"; do
  exe=build/fuzz/fuzz/fuzz_$name
  if [ ! -x "$exe" ]; then
    echo "fuzz.sh: no target $name (have: $(ls build/fuzz/fuzz | grep '^fuzz_' | sed 's/^fuzz_//' | tr '\n' ' '))" >&2
    exit 2
  fi
  corpus=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  log=build/fuzz/$name.log
  echo "fuzz.sh: $name for ${seconds} s"
  seed=()
  [ -n "${ZINTRA_FUZZ_SEED:-}" ] && seed=(-seed="$ZINTRA_FUZZ_SEED")
  if "$exe" "${seed[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
    echo "fuzz.sh: $name passed: ${runs:-?} inputs, ${cov:-cov: ?}"
  else
    echo "fuzz.sh: $name FAILED; the input is in $artifacts/, the report in $log:" >&2
    grep -E 'ERROR|runtime error|property broken|SUMMARY' "$log" | head -5 >&2 || true
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets, ${seconds} s each, no failure"
