#!/usr/bin/env bash
# Runs a command in a private X session: a server (Xvfb, or with --two-monitors
# Xorg's dummy driver with outputs DUMMY0 1280x800 and DUMMY1 1024x768 right of
# it), a window manager (openbox unless --wm names another: xfwm4, kwin, or
# kwin-nocompositing for KWin started with its compositor off), with
# --compositor the picom compositor, a session bus and throw-away XDG folders.
# Ends them afterwards.
#   run-x-session.sh [--two-monitors | --screen WxH] [--wm NAME] [--compositor] <command> [args...]
set -euo pipefail
two=0
screen=1600x1000
wm=openbox
if [ "${1:-}" = "--two-monitors" ]; then two=1; shift; fi
if [ "${1:-}" = "--screen" ]; then screen=$2; shift 2; fi
if [ "${1:-}" = "--wm" ]; then wm=$2; shift 2; fi
compositor=""
if [ "${1:-}" = "--compositor" ]; then compositor="picom --backend xrender"; shift; fi

source "$(dirname "$0")/session-common.sh"
session_begin xsession

if [ "$two" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "the two-monitor session needs Xorg, which runs as root here; skipped" >&2
    exit 77
  fi
  cat > "$work/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
CONF
  server=(Xorg -config "$work/xorg.conf" -logfile "$work/xorg.log" -nolisten tcp -noreset
          -novtswitch -sharevts)
else
  server=(Xvfb -screen 0 "${screen}x24" -nolisten tcp -noreset)
fi

session_x_server "${server[@]}"

if [ "$two" = 1 ]; then
  xrandr --output DUMMY0 --mode 1280x800 --pos 0x0
  # An output must have been on once before a program starts for GDK to see it come and go.
  xrandr --addmode DUMMY1 1024x768
  xrandr --output DUMMY1 --mode 1024x768 --pos 1280x0
  # A full query makes the server settle its outputs before the first client reads them.
  xrandr >/dev/null
fi

session_user_folders
export GDK_BACKEND=x11

case "$wm" in
  openbox) wm_command="openbox --sm-disable" ;;
  # No compositor: the desktop tests want the plain X stacking a new user gets.
  xfwm4) wm_command="xfwm4 --compositor=off --sm-client-disable" ;;
  # KWin composites unless told not to; the tests switch it over D-Bus while running.
  kwin) wm_command="kwin_x11" ;;
  kwin-nocompositing) wm_command="kwin_x11"; export KWIN_COMPOSE=N ;;
  *) echo "unknown window manager $wm" >&2; exit 2 ;;
esac
# Inside the session bus: xfwm4 reads its settings over it.
export EG_WM_COMMAND="$wm_command" EG_WM_LOG="$work/wm.log" EG_COMPOSITOR="$compositor"
dbus-run-session -- bash -c '
  $EG_WM_COMMAND >"$EG_WM_LOG" 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  compositor=""
  if [ -n "$EG_COMPOSITOR" ]; then
    $EG_COMPOSITOR >>"$EG_WM_LOG" 2>&1 &
    compositor=$!
    sleep 1  # picom takes the compositing selection right after it starts
  fi
  status=0
  "$@" || status=$?
  kill "$wm" $compositor 2>/dev/null || true
  exit "$status"' run-x-session "$@"
