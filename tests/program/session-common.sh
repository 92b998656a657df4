# What the run-*-session.sh scripts share; sourced, not run.

# A throw-away folder in $work, removed with every process listed in $pids
# when the script ends.
#   session_begin <name>
session_begin() {
  work=$(mktemp -d "/tmp/emberglow-$1.XXXXXX")
  pids=()
  trap session_end EXIT
}

# Never fails: the command's verdict is the script's. Services the session's
# bus started may still be writing their last files when the bus goes, so the
# folder gets a few tries and is otherwise left behind in /tmp.
session_end() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for _ in 1 2 3 4 5 6; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "left $work behind: something still writes there" >&2
  return 0
}

# Private XDG folders under $work (and a home with --home), so that nothing of
# the machine's user is read or changed.
#   session_user_folders [--home]
session_user_folders() {
  for d in config cache data runtime; do mkdir -p "$work/$d"; done
  chmod 700 "$work/runtime"
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
  if [ "${1:-}" = "--home" ]; then
    mkdir -p "$work/home"
    export HOME="$work/home"
  fi
}

# A few files on the desktop, for the desktops that show them as icons.
session_desktop_files() {
  mkdir -p "$HOME/Desktop/photos"
  echo "some text" > "$HOME/Desktop/notes.txt"
  echo "some text" > "$HOME/Desktop/plan.txt"
}

# Starts an X server (the command and its arguments) on a display number it
# picks itself (-displayfd) and exports DISPLAY once the server is ready.
#   session_x_server <server> [args...]
session_x_server() {
  exec 3> "$work/display"
  "$@" -displayfd 3 >"$work/server.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 150); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "the X server did not start" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
}
