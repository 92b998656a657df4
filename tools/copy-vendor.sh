#!/usr/bin/env bash
# Copies the page's third-party files (three.js r128, the two display-font weights)
# from the pinned npm packages into dist/, so nothing vendored is edited by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

src_three=node_modules/three/build/three.min.js
src_fonts=node_modules/@fontsource/big-shoulders-display/files
if [ ! -f "$src_three" ] || [ ! -d "$src_fonts" ]; then
  echo "copy-vendor: run 'npm ci' first (node_modules is missing)" >&2
  exit 1
fi

mkdir -p dist/vendor dist/fonts
install -m 0644 "$src_three" dist/vendor/three.min.js
for weight in 800 900; do
  install -m 0644 "$src_fonts/big-shoulders-display-latin-$weight-normal.woff2" \
    "dist/fonts/big-shoulders-display-latin-$weight-normal.woff2"
done
