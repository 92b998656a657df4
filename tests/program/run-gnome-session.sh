#!/usr/bin/env bash
# Runs a command in a headless GNOME Shell session on Wayland (one virtual
# monitor, 1280x800), with its X server for older programs, a private system
# bus (the shell will not start without one), a session bus and throw-away
# folders. With --icons the desktop-icons extension shows the files of
# ~/Desktop. The desktop background is a plain colour, #a0307f. The command
# gets WAYLAND_DISPLAY, DISPLAY and XAUTHORITY; screenshots go through the
# shell (EG_SCREENSHOT_BY=gnome-shell), which a small extension of ours allows.
#   run-gnome-session.sh [--icons] <command> [args...]
set -euo pipefail
icons=0
if [ "${1:-}" = "--icons" ]; then icons=1; shift; fi
command -v gnome-shell >/dev/null || { echo "gnome-shell is not installed; skipped" >&2; exit 77; }

work=$(mktemp -d /tmp/emberglow-gnome.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for d in home config cache data runtime; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND
mkdir -p "$HOME/Desktop/photos"
echo "some text" > "$HOME/Desktop/notes.txt"
echo "some text" > "$HOME/Desktop/plan.txt"

# The shell's screenshot and eval calls answer other programs only in its unsafe mode.
tests="$XDG_DATA_HOME/gnome-shell/extensions/unsafe-for-tests@emberglow.test"
mkdir -p "$tests"
cat > "$tests/metadata.json" <<'JSON'
{"uuid": "unsafe-for-tests@emberglow.test", "name": "Tests", "description": "Lets tests take screenshots", "shell-version": ["43"]}
JSON
cat > "$tests/extension.js" <<'JS'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
JS
extensions="['unsafe-for-tests@emberglow.test']"
[ "$icons" = 1 ] && extensions="['unsafe-for-tests@emberglow.test', 'ding@rastersoft.com']"

cat > "$work/system.conf" <<CONF
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile >"$work/system-bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -S "$work/system_bus" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus"

export EG_WORK="$work" EG_EXTENSIONS="$extensions"
[ "$icons" = 1 ] && export EG_GNOME_ICONS=1
dbus-run-session -- bash -c '
  set -e
  gsettings set org.gnome.shell enabled-extensions "$EG_EXTENSIONS"
  gsettings set org.gnome.shell welcome-dialog-last-shown-version "999"
  gsettings set org.gnome.desktop.background picture-uri "'"''"'"
  gsettings set org.gnome.desktop.background picture-uri-dark "'"''"'"
  gsettings set org.gnome.desktop.background color-shading-type solid
  gsettings set org.gnome.desktop.background primary-color "#a0307f"
  gsettings set org.gnome.desktop.notifications show-banners false
  gnome-shell --headless --wayland --wayland-display=eg-gnome-$$ --virtual-monitor 1280x800 \
    >"$EG_WORK/shell.log" 2>&1 &
  shell=$!
  display=""
  ready=0
  for _ in $(seq 1 300); do
    kill -0 "$shell" 2>/dev/null || break
    display=$(sed -n "s/.*Using public X11 display \(:[0-9]*\).*/\1/p" "$EG_WORK/shell.log" | head -n1)
    if [ -n "$display" ] && gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
        -m org.gnome.Shell.Eval "Main.overview.hide(); Main.layoutManager._startingUp" 2>/dev/null |
        grep -q "(true, .false.)"; then
      ready=1
      break
    fi
    sleep 0.2
  done
  [ "$ready" = 1 ] || { echo "the shell did not start" >&2; tail -n 40 "$EG_WORK/shell.log" >&2; exit 1; }
  export WAYLAND_DISPLAY=eg-gnome-$$ DISPLAY="$display" EG_SCREENSHOT_BY=gnome-shell
  export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n1)
  sleep 2  # the overview slides away
  status=0
  "$@" || status=$?
  if [ "$status" != 0 ]; then echo "--- shell log" >&2; tail -n 30 "$EG_WORK/shell.log" >&2; fi
  kill "$shell" 2>/dev/null || true
  exit "$status"' run-gnome-session "$@"
