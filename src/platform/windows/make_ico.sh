#!/bin/sh
# Writes an .ico file that holds the given PNG images as they are (an icon
# directory may point at PNG data since Windows Vista).
# Usage: make_ico.sh OUT.ico IMAGE.png...   (square PNGs, 1 to 256 pixels wide)
set -eu
out=$1
shift

# The bytes of a number, little-endian, as printf escapes.
le() {  # value byte-count
  le_value=$1 le_count=$2 le_text=""
  while [ "$le_count" -gt 0 ]; do
    le_text="$le_text\\$(printf '%03o' $((le_value % 256)))"
    le_value=$((le_value / 256))
    le_count=$((le_count - 1))
  done
  printf "$le_text"
}

# PNG width: the big-endian 32-bit number at byte 16 of the IHDR chunk.
png_width() {
  od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'
}

tmp="$out.tmp"
{
  le 0 2; le 1 2; le $# 2                    # reserved, type 1 (icon), count
  offset=$((6 + 16 * $#))
  for image in "$@"; do
    width=$(png_width "$image")
    size=$(wc -c <"$image")
    [ "$width" -ge 1 ] && [ "$width" -le 256 ] || { echo "$image: width $width" >&2; exit 1; }
    le $((width % 256)) 1; le $((width % 256)) 1  # 256 is written as 0
    le 0 1; le 0 1; le 1 2; le 32 2             # no palette, reserved, planes, bits per pixel
    le "$size" 4; le "$offset" 4
    offset=$((offset + size))
  done
  cat "$@"
} >"$tmp"
mv "$tmp" "$out"
