#!/usr/bin/env bash
# Cross-builds the Windows build in build-windows/ with mingw-w64; extra
# arguments go to the build (e.g. --target emberglow_setup).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows -j2 "$@"
