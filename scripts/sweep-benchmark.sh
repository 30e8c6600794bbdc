#!/usr/bin/env bash
# The stepped and the fast sweep side by side on the bench's typical card:
# the same parts in the same run, each method calibrated with its own sweeps
# (channels, open, short), every point compared with the part's exact
# impedance; how the fast sweep's error falls with its averaging time; and the
# time each method takes on the real-time clock. Writes a Markdown section and
# an SVG plot of the error against the averaging time.
#
#   bash scripts/sweep-benchmark.sh ZINTRA OUT.md OUT.svg
set -euo pipefail
zintra=$1
out=$2
svg=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# label ; bench part ; reference ohm ; exact impedance (Python, of f in Hz)
parts=(
  "1 Ω + 10 µH;R=1+L=10u;10;1+2j*pi*f*10e-6"
  "8 Ω + 1 mH;R=8+L=1m;100;8+2j*pi*f*1e-3"
  "100 nF;C=100n;1k;1/(2j*pi*f*100e-9)"
  "100 kΩ ∥ 100 pF;R=100k|C=100p;100k;1/(1/100e3+2j*pi*f*100e-12)"
)
seconds=(0.4 0.75 1.5 3 6)

# Worst relative |Z| error (%) and phase error (degrees) of the points not
# flagged, the flagged count and the median stated uncertainty (%, fast only):
# "abs theta flagged uncertainty".
errors() {  # table, truth expression[, parameters file]
  python3 - "$1" "$2" "${3:-}" <<'EOF'
import cmath, math, sys
from math import pi
table, truth, params = sys.argv[1], sys.argv[2], sys.argv[3]
worst_abs = worst_theta = 0.0
flagged = 0
for line in open(table):
    if line.startswith(("#", "f_hz")):
        continue
    fields = line.strip().split(",")
    f = float(fields[0])
    z = complex(float(fields[1]), float(fields[2]))
    if fields[11] not in ("ok", "uncalibrated"):
        flagged += 1
        continue
    t = eval(truth)
    worst_abs = max(worst_abs, abs(abs(z) / abs(t) - 1.0) * 100.0)
    worst_theta = max(worst_theta, abs(math.degrees(cmath.phase(z / t))))
uncertainty = "-"
if params:
    for line in open(params):
        if line.startswith("uncertainty_max = "):
            uncertainty = "%.3g" % (float(line.split("=")[1]) * 100.0)
print("%.3f %.3f %d %s" % (worst_abs, worst_theta, flagged, uncertainty))
EOF
}

{
  echo "| part (reference) | stepped: worst \|Z\| % | worst θ ° | fast: worst \|Z\| % | worst θ ° | fast points flagged noisy |"
  echo "|---|---:|---:|---:|---:|---:|"
} >"$work/side.md"
{
  echo "| part | averaging s | periods | worst \|Z\| % | worst θ ° | flagged | largest stated uncertainty % |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
} >"$work/time.md"
: >"$work/plot.txt"
for part in "${parts[@]}"; do
  IFS=';' read -r label dut ref truth <<<"$part"
  dir="$work/$(echo "$dut" | tr -c 'A-Za-z0-9' '_')"
  mkdir -p "$dir"
  script="wait 12
dut ref-short
sweep-calibrate-fast channels 20 20000 61
wait 3
sweep-calibrate channels 20 20000 61
dut ref-open
sweep-calibrate-fast open
wait 3
sweep-calibrate open
dut short
sweep-calibrate-fast short
wait 3
sweep-calibrate short
dut $dut
wait 3
sweep 20 20000 61
sweep-save step.csv
"
  for s in "${seconds[@]}"; do
    script+="wait 3
sweep-fast 20 20000 61 $s
sweep-save fast-$s.csv
"
  done
  script+="quit
"
  (cd "$dir" && HOME="$dir" "$zintra" --headless --fast --bench open --bench-card "typical,ref=$ref" \
    --reference "$ref" --script - <<<"$script" >/dev/null)
  read -r sa st _ _ < <(errors "$dir/step.csv" "$truth")
  read -r fa ft fn _ < <(errors "$dir/fast-1.5.csv" "$truth" "$dir/fast-1.5.csv.params")
  echo "| $label ($ref Ω) | $sa | $st | $fa | $ft | $fn of 61 |" >>"$work/side.md"
  for s in "${seconds[@]}"; do
    read -r a t n u < <(errors "$dir/fast-$s.csv" "$truth" "$dir/fast-$s.csv.params")
    periods=$(sed -n 's/^periods = \([0-9]*\).*/\1/p' "$dir/fast-$s.csv.params")
    echo "| $label | $s | $periods | $a | $t | $n | $u |" >>"$work/time.md"
    echo "$label;$s;$a" >>"$work/plot.txt"
  done
done

# The time each method takes on the real-time clock: a run that waits and
# quits, and the same run with the sweep between, differ by the sweep.
clocked() {  # script; prints the wall seconds of one headless run on the real-time bench
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$work" && HOME="$work" "$zintra" --headless --bench R=8+L=1m --bench-card typical,ref=100 \
    --reference 100 --script - <<<"$1" >/dev/null)
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}
base=$(clocked $'wait 12\nquit\n')
stepped=$(clocked $'wait 12\nsweep 20 20000 61\nquit\n')
fast=$(clocked $'wait 12\nsweep-fast 20 20000 61\nquit\n')
calibration=$(clocked $'wait 12\nsweep-calibrate-fast channels 20 20000 61\nquit\n')
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }

python3 - "$work/plot.txt" "$svg" <<'EOF'
import math, sys
rows = [line.strip().split(";") for line in open(sys.argv[1]) if line.strip()]
w, h, left, right, top, bottom = 640, 400, 70, 190, 20, 50
xs = sorted({float(r[1]) for r in rows})
ys = [max(float(r[2]), 1e-4) for r in rows]
x0, x1 = math.log10(min(xs) / 1.2), math.log10(max(xs) * 1.2)
y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
X = lambda v: left + (math.log10(v) - x0) / (x1 - x0) * (w - left - right)
Y = lambda v: top + (y1 - math.log10(max(v, 1e-4))) / (y1 - y0) * (h - top - bottom)
colours = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd"]
out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' % (w, h),
       '<rect width="100%" height="100%" fill="white"/>']
for e in range(int(y0), int(y1) + 1):
    y = Y(10.0 ** e)
    out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, w - right, y))
    out.append('<text x="%d" y="%.1f" text-anchor="end">%g %%</text>' % (left - 6, y + 4, 10.0 ** e))
for v in xs:
    x = X(v)
    out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, top, x, h - bottom))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">%g s</text>' % (x, h - bottom + 16, v))
out.append('<text x="%d" y="%d" text-anchor="middle">averaging time of the fast sweep</text>' % ((left + w - right) / 2, h - 10))
out.append('<text x="14" y="%d" transform="rotate(-90 14 %d)" text-anchor="middle">worst |Z| error</text>' % ((top + h - bottom) / 2, (top + h - bottom) / 2))
labels = []
for r in rows:
    if r[0] not in labels:
        labels.append(r[0])
for i, label in enumerate(labels):
    pts = [(float(r[1]), float(r[2])) for r in rows if r[0] == label]
    c = colours[i % len(colours)]
    out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (c, " ".join("%.1f,%.1f" % (X(a), Y(b)) for a, b in pts)))
    for a, b in pts:
        out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (X(a), Y(b), c))
    out.append('<text x="%d" y="%d" fill="%s">%s</text>' % (w - right + 10, top + 20 + 18 * i, c, label))
out.append("</svg>")
open(sys.argv[2], "w").write("\n".join(out) + "\n")
EOF

{
  echo "| 61 points, 20 Hz – 20 kHz, real-time clock | seconds |"
  echo "|---|---:|"
  echo "| stepped sweep (2 buffers a point) | $(minus "$stepped" "$base") |"
  echo "| fast sweep (1.5 s averaged) | $(minus "$fast" "$base") |"
  echo "| fast channel calibration sweep | $(minus "$calibration" "$base") |"
  echo
  cat "$work/side.md"
  echo
  cat "$work/time.md"
  echo
  echo "![worst |Z| error of the fast sweep against its averaging time]($(basename "$svg"))"
} >"$out"
