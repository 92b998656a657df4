#!/usr/bin/env bash
# Starts or stops one scenario site for a whole CTest run, for test programs
# that cannot start a host process themselves (the Windows build under Wine).
# FOLDER gets ca/ (a fresh local CA), data/ (served under /wall/data/), "ports"
# ("<site port> <proxy port>"), "pid" and server.log.
# Usage: test_site.sh start|stop FOLDER
set -euo pipefail
action=$1
folder=$2
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  if [ -f "$folder/pid" ]; then
    kill "$(cat "$folder/pid")" 2>/dev/null || true
    rm -f "$folder/pid"
  fi
}

case "$action" in
  start)
    stop
    rm -rf "$folder"
    mkdir -p "$folder/data"
    bash "$here/../../tools/make-local-ca.sh" "$folder/ca" proxied.test
    # No output of ours may stay open (CTest waits for it to close), and a
    # site whose run was cut short ends by itself.
    setsid timeout 1800 /usr/bin/python3 "$here/scenario_server.py" --root "$folder/data" \
      --cert "$folder/ca/server.pem" --key "$folder/ca/server.key" \
      </dev/null >"$folder/ports" 2>"$folder/server.log" &
    echo $! >"$folder/pid"
    for _ in $(seq 100); do
      [ -s "$folder/ports" ] && exit 0
      sleep 0.05
    done
    echo "the scenario site did not start:" >&2
    cat "$folder/server.log" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop FOLDER" >&2; exit 2 ;;
esac
