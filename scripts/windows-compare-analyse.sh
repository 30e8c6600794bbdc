#!/usr/bin/env bash
# The Windows zintra-cli analyse (our WAV reader) prints the same rows as the
# Linux one (libsndfile) for recordings of the measuring
# circuit written the ways recorders write them: plain, with LIST and odd-sized
# chunks around the data, WAVE_FORMAT_EXTENSIBLE, cut off part way, left
# unfinished (data length 0). Files neither can use give status 2 and no rows
# on both. The rows agree field for field; the numbers to within a few units in
# their last place, since the Windows runtime's sine and cosine are not glibc's
# (the analysis uses glibc's on Linux, so its readings stay what they were). Usage: windows-compare-analyse.sh WINDOWS_CLI_EXE
# The Linux zintra-cli is build/dev/tools/zintra-cli (or $ZINTRA_LINUX_CLI);
# when neither exists it is built with the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
windows_cli=$1
# shellcheck source=scripts/linux-cli.sh
source scripts/linux-cli.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 10 kOhm reference and 47 nF with 5 ohm in series at 980 Hz, then 10 mH at
# 11025 Hz: 3 whole blocks and a part block each, with a little noise.
python3 - "$work" <<'PY'
import cmath, math, random, struct, sys

work = sys.argv[1]
rate, frames = 44100, 3 * 16384 + 1000

def recording(z, f):
    h = z / (10000 + z)
    rng = random.Random(7)
    out = bytearray()
    for i in range(frames):
        w = 2 * math.pi * f * i / rate + 0.3
        right = 19000 * math.cos(w) + rng.gauss(0, 2)
        left = 19000 * abs(h) * math.cos(w + cmath.phase(h)) + rng.gauss(0, 2)
        out += struct.pack("<hh", *(max(-32768, min(32767, round(v))) for v in (left, right)))
    return bytes(out)

def chunk(cid, body, declared=None):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body) if declared is None else declared) + body + pad

def fmt(bits=16, extensible=False):
    align = 2 * bits // 8
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, 2, rate, rate * align, align, bits)
    if extensible:
        guid = struct.pack("<H", 1) + bytes.fromhex("000000001000800000aa00389b71")
        body += struct.pack("<HHI", 22, bits, 3) + guid
    return chunk(b"fmt ", body)

def riff(chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body

c = recording(complex(5, -1 / (2 * math.pi * 980 * 47e-9)), 980)
l = recording(complex(10, 2 * math.pi * 11025 * 10e-3), 11025)
info = chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 5) + b"rec1\0")
files = {
    "plain": riff([fmt(), chunk(b"data", c)]),
    "chunks": riff([info, fmt(), chunk(b"junk", b"odd"), chunk(b"data", c), info]),
    "extensible": riff([fmt(extensible=True), chunk(b"data", l)]),
    "cut": riff([fmt(), chunk(b"data", c)])[: 44 + 4 * 40000 + 3],
    "unfinished": riff([fmt(), chunk(b"data", l, declared=0)], size=8),
    "bad-24bit": riff([fmt(bits=24), chunk(b"data", c)]),
    "bad-nodata": riff([fmt(), info]),
    "bad-text": b"not a recording\n",
}
for name, data in files.items():
    with open(f"{work}/{name}.wav", "wb") as f:
        f.write(data)
PY

options=(
  "--format csv"
  "--format csv --mode R --open-resistance 1e12 --short-resistance 0.5"
  "--format csv --mode L --open-capacitance 2e-11 --short-inductance 1e-6"
  ""
)
# Same lines and fields; numbers equal to within 1e-9 of their size (a
# resistance that is small beside its reactance carries the phase's last bit
# many times over: 1.6e-12 has been seen). Prints
# the largest relative difference met to $work/worst.
same_rows() {
  python3 - "$1" "$2" "$work/worst" <<'PY'
import re, sys
a, b = (open(f).read().splitlines() for f in sys.argv[1:3])
worst = float(open(sys.argv[3]).read()) if open(sys.argv[3]).read() else 0.0
def fields(line):
    return re.split(r"[,\s]+", line.strip())
ok = len(a) == len(b)
for la, lb in zip(a, b):
    fa, fb = fields(la), fields(lb)
    ok = ok and len(fa) == len(fb)
    for x, y in zip(fa, fb):
        if x == y:
            continue
        try:
            u, v = float(x), float(y)
        except ValueError:
            ok = False
            continue
        d = abs(u - v) / max(abs(u), abs(v))
        worst = max(worst, d)
        ok = ok and d <= 1e-9
open(sys.argv[3], "w").write(repr(worst))
sys.exit(0 if ok else 1)
PY
}
: > "$work/worst"

failed=0
for file in "$work"/*.wav; do
  name=$(basename "$file" .wav)
  for opts in "${options[@]}"; do
    set +e
    # shellcheck disable=SC2086
    "$linux_cli" analyse "$file" $opts --jobs 2 > "$work/linux.out" 2> "$work/linux.err"
    linux_status=$?
    # shellcheck disable=SC2086
    "${ZINTRA_WINE:-wine}" "$windows_cli" analyse "$(winepath -w "$file")" $opts --jobs 2 \
      > "$work/windows.raw" 2> "$work/windows.err"
    windows_status=$?
    set -e
    tr -d '\r' < "$work/windows.raw" > "$work/windows.out"  # the console's text mode
    rows=$(($(wc -l < "$work/linux.out") - 1))
    if [ $linux_status != $windows_status ] || ! same_rows "$work/linux.out" "$work/windows.out"; then
      echo "analyse $name.wav $opts: Windows (status $windows_status) differs from Linux (status $linux_status)" >&2
      diff "$work/linux.out" "$work/windows.out" | head -5 >&2 || true
      head -1 "$work/linux.err" "$work/windows.err" >&2
      failed=1
    elif [[ $name == bad-* ]]; then
      if [ $linux_status != 2 ] || [ -s "$work/linux.out" ]; then
        echo "analyse $name.wav: status $linux_status and rows on both, not a refusal" >&2
        failed=1
      else
        echo "analyse $name.wav $opts: refused on both: $(tr -d '\r' < "$work/windows.err")"
      fi
    elif [ $linux_status != 0 ] || [ $rows -lt 1 ]; then
      echo "analyse $name.wav $opts: status $linux_status with $rows rows on both" >&2
      failed=1
    else
      echo "analyse $name.wav $opts: the same $rows rows"
    fi
  done
done
echo "analyse: largest relative difference of a number between Windows and Linux: $(cat "$work/worst")"
exit $failed
