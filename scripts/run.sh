#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts the meter.
#
#   bash scripts/run.sh               the window on the sound card, or on the
#                                     virtual bench (a 100 nF capacitor) when no
#                                     sound card can record; without a display,
#                                     30 s of audio on the bench in the terminal
#   bash scripts/run.sh OPTIONS...    the program with exactly these options
#
# It builds the two programs, zintra and zintra-cli, in build/run of the source
# tree (and says where they are), and installs only what building and running
# need (bash scripts/test.sh does the rest).
# The working directory stays where you are: file names given to the program
# mean what they mean there, and the calibration file "Zintra.cal" is kept in
# that folder.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"

bash "$src/scripts/install-deps.sh" --run

build="$src/build/run"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZINTRA_BUILD_TESTS=OFF -DZINTRA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target zintra zintra-cli -j "${JOBS:-$(nproc)}"

zintra="$build/app/zintra"
cli="$build/tools/zintra-cli"
for program in "$zintra" "$cli"; do
  if [ ! -x "$program" ]; then
    echo "run.sh: the build did not produce $program" >&2
    exit 1
  fi
done
echo "run.sh: the meter is $zintra, the command-line tools $cli" >&2

if [ $# -gt 0 ]; then
  exec "$zintra" "$@"
fi

# A sound card that can record: ALSA lists a capture device and the default
# device opens for 16-bit stereo at 44100 Hz. On a PipeWire or PulseAudio
# desktop "default" is the sound server, which opens even when the card is busy.
can_record() {
  command -v arecord >/dev/null || return 1
  arecord -l 2>/dev/null | grep -q '^card ' || return 1
  timeout 5 arecord -q -D default -t raw -f S16_LE -c 2 -r 44100 -s 441 /dev/null 2>/dev/null
}

bench=()
if ! can_record; then
  echo "run.sh: no sound card to record from, measuring on the virtual bench (100 nF)"
  bench=(--bench C=100n)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display, measuring 30 s of audio on the virtual bench in the terminal"
  exec "$zintra" --headless --bench C=100n --script "$src/scripts/headless-30s.zs"
fi

exec "$zintra" "${bench[@]}"
