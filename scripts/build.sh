#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). CMake options given
# (-DNAME=VALUE) are set in the build folder even if it is configured already.
#   scripts/build.sh [-DNAME=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$build" "$@" >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
