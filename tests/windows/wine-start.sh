#!/usr/bin/env bash
# Runs one Windows test program for CTest: "$@" is Wine and the program's
# command line. Wine's launcher has been seen to end a start at once, failing
# and silent, before the program ran (a case that takes 1.5 s "failed" in
# 0.03 s with no output, once in a CI run). A test program always prints, so a
# silent failure is a start that never happened: it is tried again, and said.
set -uo pipefail
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
rc=1
for try in 1 2 3; do
  started=$(date +%s%N)
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ] || [ -s "$log" ]; then
    exit "$rc"
  fi
  echo "wine-start: start $try ended with $rc and no output after" \
    "$(( ($(date +%s%N) - started) / 1000000 )) ms" >&2
done
exit "$rc"
