#!/usr/bin/env bash
# Measures stageview against its floors in one run and prints the tables
# the README's performance section keeps: frame work with no display and
# the loads (Google Benchmark), then the whole process under its own Xvfb
# beside a bare SDL window, then stagetool view --watch: save to picture
# and the cost of a still, watching window; then stagetool view --goto: goto
# to picture and the cost of a still view with its socket open. Not part of the tests: nothing
# here passes or fails on a figure. Builds Release into build-bench/ (or
# $BENCH_BUILD_DIR); the full benchmark output goes to logs there. About
# nine minutes.
#   scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BENCH_BUILD_DIR:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTAGEVIEW_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target frame_bench load_bench process_bench stagetool >/dev/null

# Each benchmark's repetitions run interleaved with the others', so a busy
# moment of the machine spreads over all of them instead of one.
repeated=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
table() { sed -n '/^| figure/,$p' "$1"; }

echo "### Frame work, headless (CPU time per frame)"
"$build/bench/frame_bench" "${repeated[@]}" >"$build/frame_bench.log" 2>&1
grep -i "differing" "$build/frame_bench.log" | sed 's/^/- /'
echo
table "$build/frame_bench.log"

echo
echo "### Loads (CPU time per load)"
"$build/bench/load_bench" "${repeated[@]}" >"$build/load_bench.log" 2>&1
table "$build/load_bench.log"

echo
echo "### The whole process under Xvfb"
"$build/bench/process_bench" --runs 3 --seconds 10 --starts 10 2>"$build/process_bench.log"

echo
echo "### stagetool view --watch under Xvfb"
"$build/bench/process_bench" --saves 20 --seconds 10 2>>"$build/process_bench.log"

echo
echo "### stagetool view --goto under Xvfb"
"$build/bench/process_bench" --gotos 20 --seconds 10 2>>"$build/process_bench.log"

# check reads only the start of a map file, whatever its size.
echo
echo "### stagetool check of a 4 GiB sparse map file"
sparse=$(mktemp -d)
trap 'rm -rf "$sparse"' EXIT
truncate -s 4G "$sparse/big.txt"
/usr/bin/time -o "$sparse/time" -f "| %e s wall | %M KiB peak resident |" \
  "$build/tools/stagetool/stagetool" check "$sparse/big.txt" >/dev/null || true
cat "$sparse/time"
