#!/usr/bin/env bash
# Installs everything the build, the program and the tests need (idempotent).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <(grep -v '^\s*#' scripts/apt-packages.txt | grep -v '^\s*$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # The system's own updates may hold the package manager's lock: wait for it
  # (apt says whose it is while it waits) rather than fail at once.
  lock_wait=(-o DPkg::Lock::Timeout=600)
  echo "Installing ${#missing[@]} packages; waits up to 10 minutes for another package manager to finish"
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi

# The page's vendored files (three.js, fonts) come from the npm packages.
if [ -f tools/copy-vendor.sh ]; then
  bash tools/copy-vendor.sh
fi
