#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own session bus and
# throw-away XDG folders; ends the display afterwards.
#   run-headless.sh [--size WxH] <command> [args...]
set -euo pipefail
size=1280x1024
if [ "${1:-}" = "--size" ]; then size=$2; shift 2; fi

work=$(mktemp -d /tmp/emberglow-headless.XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number and writes it once the server is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

for d in config cache data runtime; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
dbus-run-session -- "$@"
