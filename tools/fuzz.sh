#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer, under the address and
# undefined-behaviour sanitizers (clang-16), in build-fuzz/.
#   bash tools/fuzz.sh <target> <seconds>   one target for longer
#   bash tools/fuzz.sh --smoke [seconds]     every target briefly (default 10 s)
# Every run first replays the target's reproducers (tests/fuzz/reproducers/),
# then fuzzes from its seeds (tests/fuzz/corpus/); new inputs collect in
# build-fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(settings_reader json_body page_call hand_over page_origin page_files data_path
  page_permission)
build=build-fuzz

usage() {
  echo "usage: bash tools/fuzz.sh <target> <seconds> | --smoke [seconds]" >&2
  echo "targets: ${targets[*]}" >&2
  exit 2
}
[ $# -ge 1 ] || usage
if [ "$1" = --smoke ]; then
  chosen=("${targets[@]}")
  seconds=${2:-10}
else
  [[ " ${targets[*]} " == *" $1 "* ]] || usage
  chosen=("$1")
  seconds=${2:-60}
fi

CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -DEMBERGLOW_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${chosen[@]/#/fuzz_}" >/dev/null

status=0
for target in "${chosen[@]}"; do
  fuzzer="$build/tests/fuzz/fuzz_$target"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  shopt -s nullglob
  reproducers=(tests/fuzz/reproducers/"$target"/*)
  shopt -u nullglob
  if ((${#reproducers[@]})); then
    "$fuzzer" "${reproducers[@]}" >"$build/$target.replay.log" 2>&1 || {
      echo "fuzz $target: a reproducer fails again (see $build/$target.replay.log)" >&2
      status=1
      continue
    }
  fi
  if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      "$corpus" "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
    echo "fuzz $target: ${#reproducers[@]} reproducers pass, ${runs:-?} executions in ${seconds} s"
  else
    echo "fuzz $target: FAILED (see $build/$target.log)" >&2
    tail -30 "$build/$target.log" >&2
    status=1
  fi
done
exit "$status"
