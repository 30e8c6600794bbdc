#!/usr/bin/env bash
# Draws the program's icons from the 32 x 32 icon (app/qt/zintra.xpm): the
# hicolor PNG sizes, each pixel of the icon an exact square where the size
# allows, and an SVG with one rectangle per run of red pixels. The results are
# kept in app/qt/icons/; run this again after changing the icon.
set -euo pipefail
cd "$(dirname "$0")/.."
xpm=app/qt/zintra.xpm
out=app/qt/icons
mkdir -p "$out"
for size in 16 22 24 32 48 64 128 256; do
  convert "$xpm" -filter point -resize "${size}x${size}" -strip "PNG24:$out/zintra-$size.png"
done
python3 - "$xpm" "$out/zintra.svg" <<'PY'
import re, sys
rows = re.findall(r'^"([.r]{32})"', open(sys.argv[1]).read(), re.M)
assert len(rows) == 32, "the icon is not 32 x 32"
rects = []
for y, row in enumerate(rows):
    for m in re.finditer(r"r+", row):
        rects.append(f'<rect x="{m.start()}" y="{y}" width="{m.end() - m.start()}" height="1"/>')
svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"'
       ' shape-rendering="crispEdges">\n'
       '<title>Zintra</title>\n'
       '<rect width="32" height="32" fill="#ffff00"/>\n'
       '<g fill="#ff0000">\n' + "\n".join(rects) + '\n</g>\n</svg>\n')
open(sys.argv[2], "w").write(svg)
PY
# The Windows icon: every size the shell asks for, from the same squares.
ico_sizes=()
for size in 16 24 32 48 64 128 256; do ico_sizes+=("$out/zintra-$size.png"); done
convert "${ico_sizes[@]}" app/win32/zintra.ico
echo "icons written to $out and app/win32/zintra.ico"
