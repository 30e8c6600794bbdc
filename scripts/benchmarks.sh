#!/usr/bin/env bash
# Builds the optimised tree, runs the benchmarks that compare with a reference
# and the file analysis side by side with `sox stats`, and writes the table of
# docs/performance.md. Every ratio comes from the medians of one run.
#
#   bash scripts/benchmarks.sh            benchmarks and the file analysis
#   bash scripts/benchmarks.sh --program  also the running program's CPU and
#                                         memory on the real-time bench (2 min)
set -euo pipefail
cd "$(dirname "$0")/.."

program=0
[ "${1:-}" = "--program" ] && program=1

# Warnings are not errors here: what is measured is the optimised code, and
# -O3 brings warnings of its own.
cmake --preset release -DZINTRA_WERROR=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target fourier_bench engine_benchmarks \
  bench_benchmarks qt_benchmarks remote_benchmarks minimal_qt_window zintra-cli zintra >/dev/null
b=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ratio lines of one benchmark executable: "ratio A / B = R (median x us / y us)".
ratios() {
  "$@" 2>/dev/null | grep '^ratio ' | sed -E 's/^ratio (.*) \/ (.*) = ([0-9.]+) \(median (.*) us \/ (.*) us\)$/| `\1` | `\2` | \4 | \5 | \3 |/'
}

{
  echo "| benchmark | reference | median µs | reference µs | ratio |"
  echo "|---|---|---:|---:|---:|"
  ratios "$b/benchmarks/fourier/fourier_bench"
  ratios "$b/benchmarks/engine/engine_benchmarks"
  ratios "$b/benchmarks/bench/bench_benchmarks"
  QT_QPA_PLATFORM=offscreen ratios "$b/benchmarks/qt/qt_benchmarks"
} >"$work/benchmarks.md"

# A 30-minute recording of a divider at 980 Hz, as WAV and as FLAC, analysed
# and read by sox.
sox -n -r 44100 -b 16 -c 2 "$work/long.wav" synth 1800 sine 980 sine 980 0 5 \
  remix 1v0.3 2v0.6 2>/dev/null
sox "$work/long.wav" "$work/long.flac"
cat "$work/long.wav" "$work/long.flac" >/dev/null  # in the page cache for both
timed() {  # prints "wall-seconds max-rss-kB" of the best of three runs
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    if [ -z "$best" ] || awk -v a="$(cut -d' ' -f1 "$work/time")" -v b="${best% *}" \
      'BEGIN { exit !(a < b) }'; then
      best=$(cat "$work/time")
    fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
{
  echo "| 30-minute recording (4845 blocks) | wall s | max RSS kB | / sox stats |"
  echo "|---|---:|---:|---:|"
  for kind in wav flac; do
    read -r sox_s sox_kb < <(timed sox "$work/long.$kind" -n stats)
    read -r one_s one_kb < <(timed "$b/tools/zintra-cli" analyse "$work/long.$kind" --format csv \
      --jobs 1)
    read -r all_s all_kb < <(timed "$b/tools/zintra-cli" analyse "$work/long.$kind" --format csv)
    echo "| \`sox stats\`, $kind (reference) | $sox_s | $sox_kb | 1.00 |"
    echo "| \`zintra-cli analyse --jobs 1\`, $kind | $one_s | $one_kb | $(ratio "$one_s" "$sox_s") |"
    echo "| \`zintra-cli analyse\`, $kind ($(nproc) cores) | $all_s | $all_kb |" \
      "$(ratio "$all_s" "$sox_s") |"
  done
} >"$work/analyse.md"

# The stepped and the fast sweep side by side (about three minutes, one of
# them the stepped sweep on the real-time clock).
bash scripts/sweep-benchmark.sh "$PWD/$b/app/zintra" "$work/sweeps.md" docs/fast-sweep-error.svg

: >"$work/program.md"
if [ $program = 1 ]; then
  # CPU share over 60 s and memory of the program measuring on the real-time
  # bench, headless and with the window (under Xvfb), and of a minimal Qt
  # Widgets window of the same size updated as often: what the process wrote
  # (private dirty pages) and all it has resident, as the kernel counts them.
  printf 'wait 190\nquit\n' >"$work/run.zs"
  measure() {  # label, then the command
    local label=$1
    shift
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 5
    local a b t0 t1 rss
    a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    t0=$(date +%s.%N)
    sleep 60
    b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    t1=$(date +%s.%N)
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    own=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup")
    wait $pid || true
    awk -v l="$label" -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
      -v rss="$rss" -v own="$own" \
      'BEGIN { printf "| %s | %.2f | %d | %d |\n", l, 100 * (b - a) / hz / (t1 - t0), own, rss }'
  }
  {
    echo "| the program on the real-time bench, 60 s | % of one core | written kB | resident kB |"
    echo "|---|---:|---:|---:|"
    measure "headless" "$b/app/zintra" --headless --bench C=100n --script "$work/run.zs"
    Xvfb :73 -screen 0 1024x768x24 >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    DISPLAY=:73 measure "with the window (Xvfb)" "$b/app/zintra" --bench C=100n --script "$work/run.zs"
    DISPLAY=:73 measure "a minimal Qt Widgets window, 377 x 84 (reference)" \
      "$b/benchmarks/qt/minimal_qt_window" 70
    kill $xvfb
    # Remote control on the real-time bench: a trigger's answer, and round
    # trips of a command that changes nothing.
    echo
    echo "| remote control | reference | median µs | reference µs | ratio |"
    echo "|---|---|---:|---:|---:|"
    ratios "$b/benchmarks/remote/remote_benchmarks"
  } >"$work/program.md"
fi

doc=docs/performance.md
{
  sed '/^<!-- table -->/q' "$doc"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores."
  echo
  cat "$work/benchmarks.md"
  echo
  cat "$work/analyse.md"
  echo
  cat "$work/sweeps.md"
  if [ -s "$work/program.md" ]; then
    echo
    cat "$work/program.md"
  fi
} >"$work/doc.md"
mv "$work/doc.md" "$doc"
echo "benchmarks.sh: wrote $doc"
