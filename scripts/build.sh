#!/usr/bin/env bash
# Configures and builds the Linux program and its tests in build/, after
# installing everything the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
