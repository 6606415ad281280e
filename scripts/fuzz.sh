#!/usr/bin/env bash
# Fuzzes the map loader, the PNG loads, import's reading of Tiled maps and
# the view's socket messages with libFuzzer, each target for SECONDS
# (default 600), as many targets at a time as there are cores, starting
# from the seed inputs in tests/fuzz/corpus.
# Builds with clang into build-fuzz/ (or $FUZZ_BUILD_DIR). New inputs are
# kept in build-fuzz/corpus/<target>/, crashing ones in
# build-fuzz/findings/. Fails when a target finds a crash, a leak, a hang
# or an allocation over the limit: keep each such input in
# tests/fuzz/regressions/<target>/ once it is mended, where the plain
# build's tests replay it (import and view_message). The map and PNG seeds
# are our own edge cases, written by build-fuzz/tests/fuzz/write_seeds
# tests/fuzz/corpus; import's are maps Tiled wrote, by
# tests/fuzz/write_tiled_seeds.sh build/tools/stagetool/stagetool tests/fuzz/corpus/import.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${FUZZ_BUILD_DIR:-build-fuzz}

# Warnings are errors here as in the other builds of the tests.
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAGEVIEW_FUZZ=ON \
    -DSTAGEVIEW_WERROR=ON >/dev/null
else
  cmake -S . -B "$build" -DSTAGEVIEW_WERROR=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target map_loader_fuzz png_fuzz import_fuzz view_message_fuzz \
  >/dev/null

# target, seed folder, extra flags. A valid image is at most 64 MB of
# pixels, so no single allocation may pass 128 MB.
run() {
  local target=$1 seeds=$2
  shift 2
  local work="$build/corpus/$target" log="$build/$target.log" regressions=()
  mkdir -p "$work" "$build/findings"
  # Every input that once failed the target is run first, under the sanitizers.
  [ -d "tests/fuzz/regressions/$seeds" ] && regressions=("tests/fuzz/regressions/$seeds")
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$@" "$work" "tests/fuzz/corpus/$seeds" "${regressions[@]}" \
      >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $target failed; the input is in $build/findings/, the log in $log" >&2
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target: $runs runs in ${seconds} s, no failure ($(find "$work" -type f | wc -l) inputs kept)"
}

# The targets run side by side, one a core: each is a single process.
running=0
failures=0
start() {
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || failures=$((failures + 1))
    running=$((running - 1))
  fi
  run "$@" &
  running=$((running + 1))
}

start map_loader_fuzz map -dict=tests/fuzz/map.dict
start png_fuzz png -malloc_limit_mb=128
# A map up to 1 MiB; no read may hold more than 256 MB, nor take 10 s (a
# busy machine; a read takes milliseconds).
start import_fuzz import -max_len=1048576 -malloc_limit_mb=256 -rss_limit_mb=1024 -timeout=10 \
  -dict=tests/fuzz/tiled.dict
# A whole editor's text and the line before it.
start view_message_fuzz view_message -max_len=8400
while [ "$running" -gt 0 ]; do
  wait -n || failures=$((failures + 1))
  running=$((running - 1))
done
[ "$failures" -eq 0 ]
