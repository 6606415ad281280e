#!/usr/bin/env bash
# Runs clang-tidy 14 with .clang-tidy's checks over every source file the
# build compiles (the viewer, stagetool, the benchmarks and the tests) and
# fails on any finding. Configures build-tidy/ (or $TIDY_BUILD_DIR) for its
# compile_commands.json; nothing is built. About 7 minutes of CPU: about 4
# minutes on 2 idle cores.
#   scripts/tidy.sh [FILE-REGEX...]   (only the files matching, e.g. map/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${TIDY_BUILD_DIR:-build-tidy}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAGEVIEW_BENCH=ON >/dev/null

log="$build/tidy.log"
status=0
# run-clang-tidy always asks for colour: the log keeps plain text.
run-clang-tidy-14 -p "$build" -j"$(nproc)" -quiet "$@" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
# clang-tidy exits 0 on warnings: a finding is any warning or error line.
if [ "$status" -ne 0 ] || grep -q -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log"; then
  grep -E -A3 '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" >&2 || tail -n 40 "$log" >&2
  echo "tidy: findings above (all output in $log)" >&2
  exit 1
fi
echo "tidy: no findings"
