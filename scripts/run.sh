#!/usr/bin/env bash
# Builds the program and runs it with the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "The program is not wired yet." >&2
