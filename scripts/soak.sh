#!/usr/bin/env bash
# Runs the meter headless on the virtual bench's fast clock for HOURS (a
# decimal number: 0.01 is 36 seconds) and prints, every REPORT seconds, the
# buffers measured, the program's resident memory, the mean of the readings
# since the last report and how far it lies from the first report's (ppm);
# at the end a summary line.
#   bash scripts/soak.sh HOURS [REPORT_SECONDS]
# ZINTRA (default build/release/app/zintra, built when missing) is the program;
# ZINTRA_SOAK_DUT (default C=100n) the component on the bench.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]*\.?[0-9]+$ ]]; then
  echo "usage: bash scripts/soak.sh HOURS [REPORT_SECONDS]" >&2
  exit 2
fi
total=$(awk -v h="$1" 'BEGIN { s = h * 3600; printf "%d", (s < 1 ? 1 : s) }')
report=${2:-$(( total < 600 ? (total + 4) / 5 : 300 ))}
[ "$report" -ge 1 ] || report=1
zintra=${ZINTRA:-build/release/app/zintra}
dut=${ZINTRA_SOAK_DUT:-C=100n}
if [ ! -x "$zintra" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target zintra
fi
zintra=$(realpath "$zintra")

work=$(mktemp -d /tmp/zintra-soak-XXXXXX)
pid=""
reader=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  # A reader still waiting for the log to be opened would wait for ever.
  if [ -n "$reader" ] && kill -0 "$reader" 2>/dev/null; then kill "$reader" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/log.csv"

# The log's rows are read as they come, so nothing grows on disk however long it runs:
# the count of rows so far and the sum of their readings (capacitance, resistance and
# inductance, as the mode shows them), written every 64 rows and at the end.
awk -F, -v out="$work/stats" '
  NR == 1 { next }
  { n++; s += ($2 == "C" ? $8 : ($2 == "L" ? $9 : $6)) }
  (n % 64) == 0 { printf "%d %.17g\n", n, s > out; close(out) }
  END { printf "%d %.17g\n", n, s > out; close(out) }
' <"$work/log.csv" &
reader=$!

(cd "$work" && exec "$zintra" --headless --bench "$dut" --fast --script /dev/null \
  --log "$work/log.csv" >"$work/out" 2>"$work/err") &
pid=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
started=$(date +%s)
first_mean=""
last_n=0
last_sum=0
mean=0
first_rss=""
peak_rss=0
drift_ppm=0
echo "soak: $dut on the fast bench for ${total} s, a report every ${report} s"
printf 'soak: %8s %10s %10s %14s %12s\n' seconds buffers rss_kb mean drift_ppm
while :; do
  sleep "$report"
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended by itself:" >&2; cat "$work/err" >&2; exit 1; }
  now=$(( $(date +%s) - started ))
  kb=$(rss)
  [ -n "$first_rss" ] || first_rss=$kb
  [ "$kb" -gt "$peak_rss" ] && peak_rss=$kb
  read -r n sum <"$work/stats" 2>/dev/null || { n=0; sum=0; }
  # The mean of the readings since the last report, against that of the first report.
  if [ "$n" -gt "$last_n" ]; then
    mean=$(awk -v s="$sum" -v p="$last_sum" -v n="$n" -v m="$last_n" 'BEGIN { printf "%.10g", (s - p) / (n - m) }')
    [ -n "$first_mean" ] || first_mean=$mean
    drift_ppm=$(awk -v a="$first_mean" -v b="$mean" 'BEGIN { printf "%.1f", (a == 0 ? 0 : (b - a) / a * 1e6) }')
    last_n=$n
    last_sum=$sum
  fi
  printf 'soak: %8d %10d %10d %14.6g %12s\n' "$now" "$n" "$kb" "$mean" "$drift_ppm"
  [ "$now" -lt "$total" ] || break
done

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
wait "$reader" || true
pid=""
reader=""
read -r n _ <"$work/stats" 2>/dev/null || n=0
if [ "$status" -ne 143 ]; then
  echo "soak: the program ended with status $status instead of closing on SIGTERM:" >&2
  cat "$work/err" >&2
  exit 1
fi
if [ "${n:-0}" -eq 0 ]; then
  echo "soak: no reading was logged" >&2
  exit 1
fi
echo "soak: done: ${n} readings; last mean ${mean}, ${drift_ppm} ppm from the first report's; resident memory ${first_rss} kB at the first report, ${peak_rss} kB at most"
