#!/usr/bin/env bash
# Builds the Windows installer, build-windows/EMBERGLOW-Setup-<version>.exe:
# emberglow.exe cross-built with mingw-w64, packed by Debian's NSIS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh --target emberglow_setup
version=$(sed -n 's/^project(emberglow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ls -l "build-windows/EMBERGLOW-Setup-$version.exe"
