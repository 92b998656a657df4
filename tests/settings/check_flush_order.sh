#!/usr/bin/env bash
# A saved choice must survive a power cut: the temporary file is flushed
# before it takes the settings file's name, and the folder after. Checked on
# the real system calls of a save, traced with strace.
#   check_flush_order.sh <settings_tests>
set -euo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o "$log" \
  "$1" --gtest_filter=SaveSettingsFile.CreatesFoldersAndReplacesTheFileWholly >/dev/null

# The first save of the test: line numbers of its three steps, in order.
flush_file=$(grep -nE 'f(data)?sync\([0-9]+<[^>]*/config\.json\.[0-9a-f]+\.tmp>' "$log" | head -1 | cut -d: -f1)
rename=$(grep -nE 'rename.*config\.json\.[0-9a-f]+\.tmp".*config\.json"' "$log" | head -1 | cut -d: -f1)
flush_folder=$(grep -nE 'f(data)?sync\([0-9]+<[^>]*/a/b>' "$log" | head -1 | cut -d: -f1)
if [ -z "$flush_file" ] || [ -z "$rename" ] || [ -z "$flush_folder" ] ||
   [ "$flush_file" -gt "$rename" ] || [ "$rename" -gt "$flush_folder" ]; then
  echo "expected: flush of config.json.<random>.tmp, rename to config.json, flush of its folder; saw:" >&2
  cat "$log" >&2
  exit 1
fi
