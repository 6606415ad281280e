#!/usr/bin/env bash
# Sets up, builds and runs every test, headless: window tests start their
# own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 300
