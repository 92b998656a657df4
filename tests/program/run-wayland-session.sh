#!/usr/bin/env bash
# Runs a command beside a headless wlroots compositor (sway) with two outputs,
# HEADLESS-1 1280x800 and HEADLESS-2 1024x768 right of it, plus a session bus
# and throw-away XDG folders. The command gets WAYLAND_DISPLAY as an absolute
# path, SWAYSOCK and no X display. No background program runs: the outputs show
# sway's own grey (#404040) wherever no surface covers them.
#   run-wayland-session.sh <command> [args...]
set -euo pipefail

source "$(dirname "$0")/session-common.sh"
session_begin wayland
chmod 755 "$work"

# sway refuses to run as root: root runs it as a user of its own.
run_as=()
if [ "$(id -u)" = 0 ]; then
  user=emberglow-compositor
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  run_as=(runuser -u "$user" --)
fi
mkdir -p "$work/sway-runtime" "$work/sway-home"
[ ${#run_as[@]} -gt 0 ] && chown "$user" "$work/sway-runtime" "$work/sway-home"
chmod 700 "$work/sway-runtime"

cat > "$work/sway.conf" <<'CONF'
xwayland disable
default_border none
swaybg_command -
output HEADLESS-1 resolution 1280x800 position 0 0
output HEADLESS-2 resolution 1024x768 position 1280 0
CONF

env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/sway-home" XDG_RUNTIME_DIR="$work/sway-runtime" \
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${run_as[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)

socket=""
ipc=""
for _ in $(seq 1 150); do
  socket=$(find "$work/sway-runtime" -maxdepth 1 -type s -name 'wayland-*' | head -n1)
  ipc=$(find "$work/sway-runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
  [ -n "$socket" ] && [ -n "$ipc" ] && break
  sleep 0.1
done
if [ -z "$socket" ] || [ -z "$ipc" ]; then
  echo "the compositor did not start" >&2
  cat "$work/sway.log" >&2
  exit 1
fi
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
for _ in $(seq 1 100); do
  swaymsg -t get_outputs 2>/dev/null | grep -q HEADLESS-2 && break
  sleep 0.1
done

session_user_folders
unset DISPLAY GDK_BACKEND
status=0
dbus-run-session -- "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "--- compositor log" >&2
  tail -n 40 "$work/sway.log" >&2
fi
exit "$status"
