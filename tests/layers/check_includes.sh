#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer above its
# own. The layers, bottom up: base, data, lib, then each platform shell (and
# the program's entry). Library headers (<...>) are not checked.
set -euo pipefail
src="$1"

# allowed <folder> <prefix>...: project includes in <folder> may only start with these.
status=0
allowed() {
  local folder=$1
  shift
  local pattern
  pattern=$(printf '|%s' "$@")
  pattern="^(${pattern:1})/"
  while IFS=: read -r file line text; do
    local target
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    if [[ "$target" == */* ]] && ! [[ "$target" =~ $pattern ]]; then
      echo "${file#"$src"/}:$line includes \"$target\" from a higher layer" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$folder" \
             --include='*.h' --include='*.cpp' || true)
}

allowed base base
allowed data base data
allowed lib base data lib
allowed platform/linux base data lib platform/linux
allowed platform/windows base data lib platform/windows
exit "$status"
