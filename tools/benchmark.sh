#!/usr/bin/env bash
# Prints the program's benchmark figures (start-up, memory, CPU while playing
# and paused, frame rates, memory per monitor, memory over thousands of
# rounds). Fails nothing; a soak run that finds memory growing says so.
# EMBERGLOW_BENCH_SECONDS sets the CPU measuring period (default 60),
# EMBERGLOW_BENCH_SCREEN the screen size (default 1600x1000; software rendering
# is slow on large screens).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target program_bench watcher_bench memory_bench soak_bench \
  icon_mask_bench icons_idle_bench
# Figures only: the page's console and the session's own messages are dropped.
tests/program/run-x-session.sh --screen "${EMBERGLOW_BENCH_SCREEN:-1600x1000}" \
  build/tests/program/program_bench 2>/dev/null \
  | grep -av '^dbus-daemon\|^SpiRegistry\|CONSOLE\|^libEGL' || true
# The page's three.js: npm's whole build against the page's bundle.
node tools/bench-three.js || true
# The watcher's own cost per cycle, with and without its later checks.
tests/program/run-x-session.sh build/tests/program/watcher_bench 2>/dev/null \
  | grep -av '^dbus-daemon' || true
# One rebuild of the wallpaper's shape around a desktop program's icons.
tests/program/run-x-session.sh --screen 1280x800 build/tests/program/icon_mask_bench 2>/dev/null \
  | grep -av '^dbus-daemon' || true
# What following that desktop window costs while the desktop stays still.
tests/program/run-x-session.sh --screen 1280x800 build/tests/program/icons_idle_bench 2>/dev/null \
  | grep -av '^dbus-daemon\|^SpiRegistry\|CONSOLE\|^libEGL' || true

# Memory per monitor against a bare web view: Xorg's dummy driver (as root).
tests/program/run-x-session.sh --two-monitors build/tests/program/memory_bench 2>/dev/null \
  | grep -av '^dbus-daemon\|^SpiRegistry\|CONSOLE\|^libEGL' || true

# Memory over thousands of rounds (EMBERGLOW_SOAK_ROUNDS, default 2000; about
# 15 min for the program and 25 min for the page on two cores): the program's
# processes, then the page's JavaScript heap in Chromium.
tests/program/run-x-session.sh --screen 800x500 build/tests/program/soak_bench 2>/dev/null \
  | grep -av '^dbus-daemon\|^SpiRegistry\|CONSOLE\|^libEGL' || true
node tools/soak-page.js --rounds "${EMBERGLOW_SOAK_ROUNDS:-2000}" || true
