#!/usr/bin/env bash
# Puts the page's third-party files into dist/ from the pinned npm packages, so
# nothing vendored is edited by hand: three.js r128 as a bundle of only the parts
# the page uses (tools/three-parts.js, tree-shaken by esbuild from three's module
# build: less script to parse before the first frame), and the two display-font weights.
set -euo pipefail
cd "$(dirname "$0")/.."

src_three=node_modules/three/build/three.module.js
src_fonts=node_modules/@fontsource/big-shoulders-display/files
esbuild=node_modules/.bin/esbuild
if [ ! -f "$src_three" ] || [ ! -d "$src_fonts" ] || [ ! -x "$esbuild" ]; then
  echo "copy-vendor: run 'npm ci' first (node_modules is missing)" >&2
  exit 1
fi

mkdir -p dist/vendor dist/fonts
# Written beside and renamed, so a failed bundle never leaves half a file.
"$esbuild" tools/three-parts.js --bundle --minify --format=iife --target=es2019 \
  --legal-comments=eof --log-level=warning --outfile=dist/vendor/three.min.js.part
chmod 0644 dist/vendor/three.min.js.part
mv -f dist/vendor/three.min.js.part dist/vendor/three.min.js
for weight in 800 900; do
  install -m 0644 "$src_fonts/big-shoulders-display-latin-$weight-normal.woff2" \
    "dist/fonts/big-shoulders-display-latin-$weight-normal.woff2"
done
