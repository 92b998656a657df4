#!/usr/bin/env bash
# Builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
status=0
if [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh || status=$?
fi
# The parsers of outside input under libFuzzer: their reproducers, and a few
# seconds of fuzzing each (tools/fuzz.sh runs one for longer).
bash tools/fuzz.sh --smoke 10 || status=$?
ctest --test-dir build --output-on-failure -j1 || status=$?
exit "$status"
