#!/bin/sh
# Makes a delay-import library for one system DLL from its ordinary import
# library: every function the import library names, loaded on first call.
# Usage: make_delay_import.sh NM DLLTOOL IMPORT_LIB DLL_NAME DEF_OUT LIB_OUT
set -eu
nm=$1 dlltool=$2 import_lib=$3 dll=$4 def=$5 out=$6
{
  printf 'LIBRARY %s\nEXPORTS\n' "$dll"
  "$nm" "$import_lib" | sed -n 's/^.* I __imp_\(.*\)$/\1/p' | sort -u
} >"$def"
"$dlltool" --input-def "$def" --dllname "$dll" --output-delaylib "$out"
