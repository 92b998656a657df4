#!/usr/bin/env bash
# Builds everything and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
status=0
if [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh || status=$?
fi
ctest --test-dir build --output-on-failure -j1 || status=$?
exit "$status"
