#!/usr/bin/env bash
# Runs a command in a KDE Plasma session on KWin's virtual Wayland backend
# (one 1280x800 output, with XWayland), or with --x11 on Xvfb (1280x800) under
# kwin_x11: plasmashell with the files of ~/Desktop on its desktop, a session
# bus and throw-away folders. On Wayland the command gets WAYLAND_DISPLAY and
# EG_SCREENSHOT_BY=kwin (screenshots through KWin, which the session allows);
# on X11 it gets DISPLAY. Both set XDG_CURRENT_DESKTOP=KDE.
#   run-plasma-session.sh [--x11] <command> [args...]
set -euo pipefail
x11=0
if [ "${1:-}" = "--x11" ]; then x11=1; shift; fi
kwin=kwin_wayland
[ "$x11" = 1 ] && kwin=kwin_x11
command -v plasmashell >/dev/null && command -v "$kwin" >/dev/null ||
  { echo "Plasma ($kwin) is not installed; skipped" >&2; exit 77; }

source "$(dirname "$0")/session-common.sh"
session_begin plasma

session_user_folders --home
export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=wayland
export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=wayland
# Web pages in plasmashell (our wallpaper plugin): the tests run as root, where
# Chromium's sandbox cannot start, and have no GPU, so WebGL runs in software.
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--ignore-gpu-blocklist --enable-unsafe-swiftshader"
unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND
if [ "$x11" = 1 ]; then
  export XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb
  session_x_server Xvfb -screen 0 1280x800x24 -nolisten tcp
fi
session_desktop_files

# kwin_wayland carries a file capability that containments may refuse to
# grant: a plain copy runs anywhere.
[ "$x11" = 1 ] || cp /usr/bin/kwin_wayland "$work/kwin_wayland"
socket="eg-plasma-$$"
cat > "$work/start-shell.sh" <<SCRIPT
#!/usr/bin/env bash
# plasmashell stays black unless its helpers, started by the bus, see the session.
dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP KDE_FULL_SESSION \
  KDE_SESSION_VERSION XDG_SESSION_TYPE QT_QPA_PLATFORM XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME \
  XDG_DATA_HOME XDG_CACHE_HOME
exec plasmashell >"$work/plasmashell.log" 2>&1
SCRIPT
chmod +x "$work/start-shell.sh"

export EG_WORK="$work" EG_SOCKET="$socket" EG_X11="$x11"
dbus-run-session -- bash -c '
  if [ "$EG_X11" = 1 ]; then
    kwin_x11 >"$EG_WORK/kwin.log" 2>&1 &
    kwin=$!
    sleep 3
    "$EG_WORK/start-shell.sh" &
    shell=$!
  else
    "$EG_WORK/kwin_wayland" --virtual --xwayland --width 1280 --height 800 --socket "$EG_SOCKET" \
      --no-lockscreen "$EG_WORK/start-shell.sh" >"$EG_WORK/kwin.log" 2>&1 &
    kwin=$!
  fi
  ready=0
  for _ in $(seq 1 600); do
    kill -0 "$kwin" 2>/dev/null || break
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
         org.freedesktop.DBus.NameHasOwner string:org.kde.plasmashell 2>/dev/null |
       grep -q "boolean true"; then
      ready=1
      break
    fi
    sleep 0.2
  done
  if [ "$ready" != 1 ]; then
    echo "Plasma did not start" >&2
    tail -n 30 "$EG_WORK/kwin.log" "$EG_WORK/plasmashell.log" >&2 || true
    exit 1
  fi
  # A path: the tests give the program a runtime folder of its own.
  [ "$EG_X11" = 1 ] || export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$EG_SOCKET" EG_SCREENSHOT_BY=kwin
  unset QT_QPA_PLATFORM
  status=0
  "$@" || status=$?
  if [ "$status" != 0 ]; then
    echo "--- plasmashell log" >&2
    tail -n 20 "$EG_WORK/plasmashell.log" >&2 || true
  fi
  echo "$status" >"$EG_WORK/status"
  kill ${shell:-} "$kwin" 2>/dev/null || true
  exit "$status"' run-plasma-session "$@" || true
# The test's own verdict: the session's teardown may end with a signal of its own.
exit "$(cat "$work/status" 2>/dev/null || echo 1)"
