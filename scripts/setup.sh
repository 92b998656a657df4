#!/usr/bin/env bash
# Installs what a command needs (idempotent): the Debian packages of the named
# lists in scripts/packages/ (no name: every list, as the tests need), Node.js
# and npm where missing, the npm packages and the page's vendored files.
#   bash scripts/setup.sh [run] [windows] [deb] [test]
#   bash scripts/setup.sh --print [list...]   prints the packages, installs nothing
set -euo pipefail
cd "$(dirname "$0")/.."

print_only=0
if [ "${1:-}" = --print ]; then
  print_only=1
  shift
fi
lists=("$@")
if ((${#lists[@]} == 0)); then
  lists=()
  for f in scripts/packages/*.txt; do lists+=("$(basename "$f" .txt)"); done
fi
files=()
for name in "${lists[@]}"; do
  if [ ! -f "scripts/packages/$name.txt" ]; then
    echo "setup: no package list '$name' (scripts/packages/ has: $(cd scripts/packages && ls *.txt | sed 's/\.txt$//' | tr '\n' ' '))" >&2
    exit 2
  fi
  files+=("scripts/packages/$name.txt")
done
mapfile -t wanted < <(cat "${files[@]}" | sed 's/#.*//; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$' | sort -u)
if ((print_only)); then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# Node.js first, before anything is installed: playwright-core (the page tests'
# browser driver) needs 20 or later, esbuild (the page's vendored files) 18.
need_node=18
for name in "${lists[@]}"; do [ "$name" = test ] && need_node=20; done
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The system's own updates may hold the package manager's lock: wait for it
# (apt says whose it is while it waits) rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
  if ((!updated)); then
    "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q
    updated=1
  fi
}
node_too_old() {
  cat >&2 <<EOF
setup: this command needs Node.js $need_node or later with npm; $1.
Install Node.js $need_node or later so that 'node' and 'npm' are on PATH (for
example the Linux binaries from https://nodejs.org/en/download, or a Debian
package of Node.js $need_node or later), then run the command again. Nothing
has been installed.
EOF
  [ "$need_node" -gt 18 ] && echo "The run and packaging commands need only Node.js 18, which Debian 12 has." >&2
  exit 1
}
node_packages=()
if command -v node >/dev/null; then
  have=$(node_major)
  ((have >= need_node)) || node_too_old "this machine has Node.js $(node --version)"
  command -v npm >/dev/null || node_packages+=(npm)
else
  # Debian's own Node.js only where it is new enough (Debian 12's is 18).
  apt_update
  candidate=$(apt-cache policy nodejs 2>/dev/null | sed -n 's/^ *Candidate: *\([0-9]*\).*/\1/p')
  [ -n "$candidate" ] || candidate=0
  ((candidate >= need_node)) ||
    node_too_old "this machine has none, and the package archive offers $([ "$candidate" -gt 0 ] && echo "version $candidate" || echo none)"
  node_packages+=(nodejs)
  command -v npm >/dev/null || node_packages+=(npm)
fi

missing=("${node_packages[@]}")
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing ${#missing[@]} packages; waits up to 10 minutes for another package manager to finish"
  apt_update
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
