#!/usr/bin/env bash
# Prints the Windows build's figures under Wine: the packed pages' share of
# emberglow.exe and the cost of a page lookup. Fails nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows
bash scripts/build-windows.sh --target emberglow page_lookup_bench
# The released file carries no debugging sections.
stripped="$build/emberglow-stripped.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$build/src/platform/windows/emberglow.exe"
export WINEPREFIX="${WINEPREFIX:-$PWD/$build/wineprefix}" WINEDEBUG=-all
unset DISPLAY
wine "$build/tests/windows/page_lookup_bench.exe" "$stripped" 2>/dev/null
