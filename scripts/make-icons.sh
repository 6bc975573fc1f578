#!/usr/bin/env bash
# Draws the application icon (a blue "O" with a small moon on a dark grey tile) and writes every
# size the program and its packaging use into icons/. Needs ImageMagick. Reproducible: no
# timestamps or other metadata go into the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/icons"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

blue='#01A9F2'
grey='#2E3338'

# Master drawing at 1024 x 1024; every size is scaled down from it.
convert -size 1024x1024 xc:none \
  -fill "$grey" -stroke none -draw 'roundrectangle 40,40 983,983 210,210' \
  -fill none -stroke "$blue" -strokewidth 136 -draw 'circle 512,532 512,222' \
  -fill "$grey" -stroke none -draw 'circle 726,300 726,170' \
  -fill "$blue" -stroke none -draw 'circle 726,300 726,236' \
  "$tmp/master.png"

clean=(-strip -depth 8 -define png:exclude-chunks=date,time -define png:color-type=6)
size() { convert "$tmp/master.png" -filter Lanczos -resize "$1x$1" "${clean[@]}" "$2"; }

size 32 "$out/32x32.png"
size 128 "$out/128x128.png"
size 256 "$out/128x128@2x.png"

# The .ico holds six sizes, each stored as PNG: a 6-byte header, one 16-byte entry per image,
# then the PNG files one after the other.
sizes=(16 24 32 48 64 256)
for s in "${sizes[@]}"; do size "$s" "$tmp/$s.png"; done
python3 - "$out/icon.ico" "$tmp" "${sizes[@]}" <<'PY'
import struct, sys
path, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
pngs = [open(f"{folder}/{s}.png", "rb").read() for s in sizes]
offset = 6 + 16 * len(pngs)
head = struct.pack("<HHH", 0, 1, len(pngs))
entries, data = b"", b""
for s, png in zip(sizes, pngs):
    dim = 0 if s >= 256 else s
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
    data += png
open(path, "wb").write(head + entries + data)
PY
