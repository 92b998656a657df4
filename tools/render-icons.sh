#!/usr/bin/env bash
# Renders the application icons (icons/128x128.png, icons/128x128@2x.png) from
# dist/img/icon.svg with rsvg-convert (Debian package librsvg2-bin). The PNGs are
# committed; run this again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "render-icons: install librsvg2-bin" >&2; exit 1; }
mkdir -p icons
rsvg-convert -w 128 -h 128 -o icons/128x128.png.part dist/img/icon.svg
rsvg-convert -w 256 -h 256 -o icons/128x128@2x.png.part dist/img/icon.svg
mv icons/128x128.png.part icons/128x128.png
mv icons/128x128@2x.png.part icons/128x128@2x.png
