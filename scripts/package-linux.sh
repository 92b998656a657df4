#!/usr/bin/env bash
# Builds the Debian package, build-package/emberglow_<version>_amd64.deb: a
# release build of the program with Debian's hardening flags, packed by CPack.
# Extra arguments go to the configuration, e.g.
#   bash scripts/package-linux.sh -DEMBERGLOW_SITE_ORIGIN=https://host
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run deb

# Debian's compiler and linker flags (stack protector, fortify, relro, bind now),
# passed explicitly so that a configured folder picks up changes too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# Only the program is built: installing must not build the tests first. The
# release build trusts only the embedded roots, whatever the arguments say.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "$@" -DEMBERGLOW_EXTRA_CA_FILE= >/dev/null
# EMBERGLOW_BUILD_JOBS limits the build's parallel jobs (default: one per core).
cmake --build build-package -j"${EMBERGLOW_BUILD_JOBS:-$(nproc)}" \
  --target emberglow emberglow_package_docs emberglow_plasma_wallpaper
(cd build-package && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(emberglow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ls -l "build-package/emberglow_${version}_$(dpkg --print-architecture).deb"
