#!/usr/bin/env bash
# The folder graph checker on a small tree of its own: clean, it passes; with
# each fault of the table added, it fails and names the fault.
#   folder-graph-faults.sh PYTHON scripts/folder-graph.py
set -euo pipefail
python="$1"
checker="$2"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "folder graph faults: $*" >&2; exit 1; }

put() {  # put FILE LINE...: writes the lines into FILE of the tree
  local file="$tree/$1"
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}
# A clean tree: each room uses what it may.
put fourier/Fourier.h '#pragma once' '#include <cmath>'
put platform/WaveIn.h '#pragma once'
put engine/Engine.cpp '#include "fourier/Fourier.h"' '#include "platform/WaveIn.h"'
put engine/sweep/Sweep.cpp '#include "engine/Engine.h"' '#include <vector>'
put engine/Engine.h '#pragma once'
put app/qt/Window.cpp '#include <QWidget>' '#include "engine/Engine.h"'
put app/Form.h '#pragma once'
put platform/alsa/Pcm.h '#pragma once' '#include <alsa/asoundlib.h>'
put tests/app/FormTest.cpp '#include "app/qt/Window.h"' '#include <windows.h>'  # tests are not product
put tests/app/FormTest.h '#pragma once'
put docs/architecture.md "<!-- rooms: scripts/folder-graph.py --rooms -->" \
  "$("$python" "$checker" --rooms)" "<!-- end of rooms -->"
out=$("$python" "$checker" "$tree" 2>&1) || fail "the clean tree fails: $out"
# The graph is read whole before it is searched: grep -q leaving at the first
# match would break the checker's pipe while it still writes.
graph=$("$python" "$checker" --graph "$tree")
grep -qx 'engine/sweep/ -> engine (1)' <<<"$graph" || fail "the graph lacks engine/sweep/ -> engine: $graph"

# file | its line | what the checker must say
faults=(
  'fourier/Fourier.cpp|#include "engine/Engine.h"|fourier/ may not include engine/ (fourier/Fourier.cpp)'
  'engine/Engine.h|#include "engine/sweep/Sweep.h"|folder cycle: engine <-> engine/sweep'
  'engine/Qt.cpp|#include <QString>|engine/Qt.cpp: <QString> belongs to Qt, not to engine/'
  'capture/Ring.cpp|#include <alsa/asoundlib.h>|capture/Ring.cpp: <alsa/asoundlib.h> belongs to ALSA'
  'mixer/Lines.cpp|#include <Windows.h>|mixer/Lines.cpp: <Windows.h> belongs to Windows'
  'platform/Files.cpp|#include "app/Form.h"|platform/ may not include app/'
  'platform/Queue.cpp|#include "engine/Engine.h"|platform/ may not include engine/'
  'bench/Card.cpp|#include "app/Form.h"|bench/ may not include app/'
  'app/Form.cpp|#include "app/qt/Window.h"|app/ may not include app/qt/'
  'app/Form.cpp|#include <QWidget>|app/Form.cpp: <QWidget> belongs to Qt, not to app/'
  'engine/Level.cpp|#include "platform/alsa/Pcm.h"|engine/ may not include platform/alsa/'
  'app/Run.cpp|#include "tests/app/FormTest.h"|app/ may not include tests/app/ (app/Run.cpp)'
  'newroom/Thing.cpp|#include <vector>|newroom/ belongs to no room'
  'engine/Old.cpp|#include "Engine.h"|engine/Old.cpp: #include "Engine.h" is no file from the repository root'
  'docs/architecture.md|no table here|docs/architecture.md has no rooms table'
)
for fault in "${faults[@]}"; do
  IFS='|' read -r file line says <<<"$fault"
  saved=""
  [ -f "$tree/$file" ] && saved=$(cat "$tree/$file")
  put "$file" "$line"
  status=0
  out=$("$python" "$checker" "$tree" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "$file with '$line': status $status, not 1 ($out)"
  grep -qF -- "$says" <<<"$out" || fail "$file with '$line' should give '$says', gave: $out"
  if [ -n "$saved" ]; then printf '%s\n' "$saved" >"$tree/$file"; else rm -f "$tree/$file"; fi
  rm -rf "$tree/newroom"
done
# The rooms table drifting from the rules.
sed -i 's/the windowed FFT/a transform/' "$tree/docs/architecture.md"
out=$("$python" "$checker" "$tree" 2>&1) && fail "a changed rooms table passes"
grep -q "the rooms table is not what" <<<"$out" || fail "a changed rooms table gives: $out"
echo "folder graph faults: ok"
