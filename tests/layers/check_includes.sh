#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer above its
# own. The layers, bottom up: base, data, lib, then each platform shell (and
# the program's entry). A platform's rooms (web engine, desktop, network...)
# may include their platform's root and each other, never the other
# platform. Library headers (<...>) are not checked.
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
# Each platform's rooms; a source in a folder not listed here is reported, so
# that a new room is added to the rule rather than passing unchecked.
declare -A rooms=(
  [linux]="pack package plasma wayland web x11"
  [windows]="desktop http webview2"
)
for platform in linux windows; do
  allowed "platform/$platform" base data lib "platform/$platform"
  while IFS= read -r dir; do
    room=${dir#"$src/platform/$platform/"}
    room=${room%%/*}
    if ! [[ " ${rooms[$platform]} " == *" $room "* ]]; then
      echo "platform/$platform/$room: a folder the layer rule does not know" >&2
      status=1
    fi
  done < <(find "$src/platform/$platform" -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) \
             -printf '%h\n' | sort -u)
done
exit "$status"
