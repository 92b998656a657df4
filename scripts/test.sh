#!/usr/bin/env bash
# Builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
status=0
if [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh || status=$?
fi
# A packager's Release build of the Windows program (the tests build
# RelWithDebInfo; the Debian package test builds Linux's Release).
if [ -f scripts/build-windows.sh ]; then
  cmake -S . -B build-windows-release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null || status=$?
  cmake --build build-windows-release -j"$(nproc)" --target emberglow || status=$?
fi
# The parsers of outside input under libFuzzer: their reproducers, and a few
# seconds of fuzzing each (tools/fuzz.sh runs one for longer).
bash tools/fuzz.sh --smoke 10 || status=$?
ctest --test-dir build --output-on-failure -j1 || status=$?
exit "$status"
