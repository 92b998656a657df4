#!/usr/bin/env bash
# The Debian package end to end: builds it with scripts/package-linux.sh
# (reusing build-package/), checks it with lintian and its desktop entry and
# AppStream file with Debian's validators, then runs <package_tests> in a
# private X session, which installs, runs and removes it.
#   run-package-test.sh <package_tests>
set -euo pipefail
driver=$1
cd "$(dirname "$0")/../.."

if [ "$(id -u)" != 0 ]; then
  echo "installing a package needs root; skipped" >&2
  exit 77
fi
state() { dpkg-query -W -f='${db:Status-Status}' emberglow 2>/dev/null || echo not-installed; }
if [ "$(state)" != not-installed ]; then
  echo "an emberglow package is on this machine ($(state)); the test would replace it; skipped" >&2
  exit 77
fi
work=$(mktemp -d /tmp/emberglow-package.XXXXXX)
# Whatever happens, the machine ends as it was: without the package.
cleanup() {
  [ "$(state)" = not-installed ] || dpkg --purge emberglow >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start=$SECONDS
bash scripts/package-linux.sh
version=$(sed -n 's/^project(emberglow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$PWD/build-package/emberglow_${version}_$(dpkg --print-architecture).deb
echo "package built in $((SECONDS - start)) s: $(du -k "$deb" | cut -f1) KiB"

echo "lintian:"
lintian --display-info --fail-on error "$deb"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/app.emberglow.desktop.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/app.emberglow.desktop.metainfo.xml"

EMBERGLOW_DEB=$deb bash tests/program/run-x-session.sh "$driver"
