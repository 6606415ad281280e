#!/usr/bin/env bash
# Sets up, builds and starts the viewer in the folder that holds media/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/app/stageview
