#!/usr/bin/env bash
# Sets up, checks the sources are formatted (scripts/format.sh), builds with
# warnings as errors and runs every test, headless: window tests start their
# own Xvfb. Then runs every test again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), where any report fails the test
# that caused it, and fuzzes the map loader, the PNG loads, import's map
# reader and the view's socket messages for a short while each
# (build-fuzz/; scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/format.sh --check
scripts/build.sh -DSTAGEVIEW_WERROR=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)

BUILD_DIR=build-asan scripts/build.sh -DSTAGEVIEW_SANITIZE=ON -DSTAGEVIEW_WERROR=ON
(
  cd build-asan
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --output-on-failure -j"$(nproc)" --timeout 300
)

scripts/fuzz.sh 20
