#!/usr/bin/env bash
# Cross-builds the Windows build with mingw-w64 in build-windows/ and runs its
# tests under Wine in a throw-away prefix: first headless (Wine's null display
# driver), then the multi-monitor tests on Xorg's dummy driver.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh

build=build-windows

export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
xorg_pid=""

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xorg_pid" ]; then
    kill "$xorg_pid" 2>/dev/null || true
    wait "$xorg_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wine_quiet() { wine "$@" </dev/null >/dev/null 2>&1; }

# Starts one persistent server and Wine's services with their output away
# from ctest: services that inherit ctest's pipe keep it waiting until its
# time-out.
start_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  wine_quiet "$build/tests/windows/windows_tests.exe" --gtest_list_tests
}

set_display_driver() {  # null | x11
  wine_quiet reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f
  wine_quiet reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
}

echo "Wine prefix: $WINEPREFIX"
boot_prefix() {
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 && set_display_driver null && start_wine
}
start=$SECONDS
# A fresh prefix's first start has been seen to fail once on a busy machine
# (a fresh-clone run went on without any Windows test): one more try.
boot_prefix || { echo "Wine prefix: the first start failed; once more" >&2; boot_prefix; }
echo "Wine prefix ready in $((SECONDS - start)) s"

status=0
ctest --test-dir "$build" -L '^wine-null$' --output-on-failure -j1 || status=$?

# Xorg with the dummy driver: primary 1920x1080, a 1920x1080 monitor to its
# left and a 1280x1024 one to its right, 200 pixels higher, so the virtual
# screen's corner is (-1920, -200).
xorg_dir="$PWD/$build/xorg"
mkdir -p "$xorg_dir"
cat >"$xorg_dir/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 5120 1600
  EndSubSection
EndSection
CONF

start_xorg() {
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xorg ":$n" -config "$xorg_dir/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
      -logfile "$xorg_dir/xorg.log" </dev/null >"$xorg_dir/xorg.out" 2>&1 &
    xorg_pid=$!
    local tries
    for tries in $(seq 50); do
      if DISPLAY=":$n" xrandr >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$xorg_pid" 2>/dev/null || break
      sleep 0.2
    done
    kill "$xorg_pid" 2>/dev/null || true
    wait "$xorg_pid" 2>/dev/null || true
    xorg_pid=""
  done
  return 1
}

if start_xorg; then
  xrandr --addmode DUMMY1 1920x1080
  xrandr --addmode DUMMY2 1280x1024
  xrandr --output DUMMY1 --mode 1920x1080 --pos 0x200 \
         --output DUMMY0 --mode 1920x1080 --pos 1920x200 --primary \
         --output DUMMY2 --mode 1280x1024 --pos 3840x0
  # A full probe: Wine reads the server's cached output states, which still
  # call the new outputs disconnected until something asks again.
  xrandr >/dev/null
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  set_display_driver x11
  start_wine
  ctest --test-dir "$build" -L '^wine-xorg$' --output-on-failure -j1 || status=$?
else
  echo "Xorg with the dummy driver did not start (see $xorg_dir/xorg.out)" >&2
  status=1
fi
exit "$status"
