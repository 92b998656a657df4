#!/usr/bin/env bash
# Runs a command in a headless GNOME Shell session on Wayland (one virtual
# monitor, 1280x800), with its X server for older programs, a private system
# bus (the shell will not start without one), a session bus and throw-away
# folders. With --x11 the shell is the window manager and compositor of an
# Xvfb screen of the same size instead. With --icons the desktop-icons
# extension shows the files of ~/Desktop. The desktop background is a plain
# colour, #a0307f. The command gets DISPLAY (and on Wayland WAYLAND_DISPLAY
# and XAUTHORITY); screenshots go through the shell
# (EG_SCREENSHOT_BY=gnome-shell), which a small extension of ours allows.
# The shell's lock screen works: org.gnome.Shell.ScreenShield locks it.
#   run-gnome-session.sh [--x11] [--icons] <command> [args...]
set -euo pipefail
icons=0
x11=0
while :; do
  case "${1:-}" in
    --icons) icons=1; shift ;;
    --x11) x11=1; shift ;;
    *) break ;;
  esac
done
command -v gnome-shell >/dev/null || { echo "gnome-shell is not installed; skipped" >&2; exit 77; }

source "$(dirname "$0")/session-common.sh"
session_begin gnome

session_user_folders --home
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND
if [ "$x11" = 1 ]; then
  export XDG_SESSION_TYPE=x11
  session_x_server Xvfb -screen 0 1280x800x24 -nolisten tcp -noreset
fi
session_desktop_files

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

# The shell offers its lock screen (and the screen-saver interface that tells
# whether it is up) only where a display manager answers on the system bus.
cat > "$work/display-manager.js" <<'JS'
const { Gio, GLib } = imports.gi;
const xml = `<node><interface name="org.gnome.DisplayManager.Manager">
  <property name="Version" type="s" access="read"/></interface></node>`;
const manager = Gio.DBusExportedObject.wrapJSObject(xml, { get Version() { return '43.0'; } });
manager.export(Gio.DBus.system, '/org/gnome/DisplayManager/Manager');
Gio.DBus.system.own_name('org.gnome.DisplayManager', Gio.BusNameOwnerFlags.NONE, null, null);
new GLib.MainLoop(null, false).run();
JS
gjs "$work/display-manager.js" >"$work/display-manager.log" 2>&1 &
pids+=($!)

export EG_WORK="$work" EG_EXTENSIONS="$extensions" EG_X11="$x11"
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
  if [ "$EG_X11" = 1 ]; then
    gnome-shell --x11 --replace >"$EG_WORK/shell.log" 2>&1 &
  else
    gnome-shell --headless --wayland --wayland-display=eg-gnome-$$ --virtual-monitor 1280x800 \
      >"$EG_WORK/shell.log" 2>&1 &
  fi
  shell=$!
  display=${DISPLAY:-}
  ready=0
  for _ in $(seq 1 300); do
    kill -0 "$shell" 2>/dev/null || break
    [ "$EG_X11" = 1 ] ||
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
  export DISPLAY="$display" EG_SCREENSHOT_BY=gnome-shell
  if [ "$EG_X11" != 1 ]; then
    export WAYLAND_DISPLAY=eg-gnome-$$
    export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n1)
  fi
  sleep 2  # the overview slides away
  status=0
  "$@" || status=$?
  if [ "$status" != 0 ]; then echo "--- shell log" >&2; tail -n 30 "$EG_WORK/shell.log" >&2; fi
  kill "$shell" 2>/dev/null || true
  exit "$status"' run-gnome-session "$@"
