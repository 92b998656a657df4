#!/usr/bin/env bash
# Builds the program against a local HTTPS sample site and runs it with no
# network: the sample data is generated, served over HTTPS on this machine with
# a locally made CA that only this build (build-sample/) trusts, and the program
# starts on the current display. With no display it runs under Xvfb, saves a
# screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${EMBERGLOW_SAMPLE_PORT:-47880}
out=$root/build-sample

bash scripts/setup.sh run
bash tools/make-local-ca.sh "$out/local-ca"
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEMBERGLOW_SITE_ORIGIN="https://localhost:$port" \
  -DEMBERGLOW_EXTRA_CA_FILE="$out/local-ca/ca.pem" >/dev/null
cmake --build "$out" -j"$(nproc)" --target emberglow eg_screenshot

# The sample build keeps its settings and cache apart from a real installation.
export XDG_CONFIG_HOME=$out/user/config XDG_CACHE_HOME=$out/user/cache XDG_DATA_HOME=$out/user/data
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
node tools/sample-data.js "$out/sample-data" >/dev/null

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

python3 tools/https-site/https_site.py --root "$out/sample-data" \
  --cert "$out/local-ca/server.pem" --key "$out/local-ca/server.key" --port "$port" >/dev/null &
site=$!
pids+=($site)
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
if ! kill -0 "$site" 2>/dev/null; then
  echo "The sample site could not listen on port $port; pick another with" \
       "EMBERGLOW_SAMPLE_PORT=<port> bash scripts/run.sh" >&2
  exit 1
fi
echo "Sample site: https://localhost:$port/wall/data/ (data in $out/sample-data)"

program=$out/src/platform/linux/emberglow
# One copy runs per user: a running EMBERGLOW (an installed one, say) takes
# this start over and only brings its settings window forward.
instance_lock=${XDG_RUNTIME_DIR:-}/app.emberglow.desktop.lock
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -e "$instance_lock" ] && ! flock -n "$instance_lock" true; then
  echo "EMBERGLOW is already running for this user: this start only brings its" \
       "settings window forward. Quit the running copy from its tray menu to see the sample build." >&2
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting EMBERGLOW on ${DISPLAY:-$WAYLAND_DISPLAY}; quit it from its tray menu or with Ctrl+C."
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-run-session -- "$program"
  else
    "$program"
  fi
  exit $?
fi

# No display: a private Xvfb and session bus, a screenshot once the page plays.
shot=$out/screenshot.png
exec 3> "$out/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$out/display")"
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
fi
echo "No display: running under Xvfb on $DISPLAY."
dbus-run-session -- bash -c '
  "$1" > "$2/program.log" 2>&1 &
  program=$!
  # The picker is up once the chosen pro'"'"'s rounds are in the cache; then let it draw.
  for _ in $(seq 1 600); do
    ls "$XDG_CACHE_HOME"/app.emberglow.desktop/wall/p/*/*.json >/dev/null 2>&1 && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  sleep 6
  "$3" "$4"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
' run "$program" "$out" "$out/tests/program/eg_screenshot" "$shot" 2>/dev/null
if [ -f "$shot" ]; then
  echo "Screenshot of the settings window with the sample data: $shot"
else
  echo "No screenshot was saved; see $out/program.log" >&2
  exit 1
fi
