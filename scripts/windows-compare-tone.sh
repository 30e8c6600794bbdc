#!/usr/bin/env bash
# The Windows zintra-cli writes the same WAV files as the Linux one, byte for
# byte, for a table of tone options. Usage: windows-compare-tone.sh WINDOWS_CLI_EXE
# The Linux zintra-cli is build/dev/tools/zintra-cli (or $ZINTRA_LINUX_CLI);
# when neither exists it is built with the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
windows_cli=$1
# shellcheck source=scripts/linux-cli.sh
source scripts/linux-cli.sh

cases=(
  "--frequency 980 --duration 1000"
  "--frequency 11025 --duration 1000"
  "--waveform noise --duration 250"
  "--waveform square --adsr --attack 10 --decay 20 --sustain 50 --release 30 --stereo --resolution 8 --quality lo"
  "--waveform sawtooth --am 1:50:2:triangle --am 3:25:5:square --note O4A --note >C#"
  "--waveform triangle --no-multiplier --am 2:30:1000:sine --am-note 3:O5E- --adsr --duration 333"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for i in "${!cases[@]}"; do
  # shellcheck disable=SC2086
  "$linux_cli" tone ${cases[$i]} -o "$work/linux-$i.wav"
  # shellcheck disable=SC2086
  "${ZINTRA_WINE:-wine}" "$windows_cli" tone ${cases[$i]} -o "$(winepath -w "$work/windows-$i.wav")"
  if cmp -s "$work/linux-$i.wav" "$work/windows-$i.wav"; then
    echo "tone ${cases[$i]}: identical, $(stat -c %s "$work/windows-$i.wav") bytes"
  else
    echo "tone ${cases[$i]}: the Windows file differs from the Linux one" >&2
    cmp "$work/linux-$i.wav" "$work/windows-$i.wav" >&2 || true
    failed=1
  fi
done
# The meter's own tone: a one-second 96 kHz image, 192076 bytes on every platform.
size=$(stat -c %s "$work/windows-0.wav")
if [ "$size" != 192076 ]; then
  echo "tone of the meter: $size bytes on Windows, not 192076" >&2
  failed=1
fi
exit $failed
