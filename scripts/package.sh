#!/usr/bin/env bash
# Builds the Debian package stageview_<version>_<arch>.deb with CPack and
# prints its path. By default it configures build-package/ as a Release
# build with Debian's own compiler and hardening flags; given an already
# configured build folder, it packages that one as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-package}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/stageview_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/stageview_*.deb
