#!/usr/bin/env bash
# Measures stageview against its floors in one run and prints the tables
# the README's performance section keeps: frame work with no display and
# the loads (Google Benchmark), then the whole process under its own Xvfb
# beside a bare SDL window, then stagetool view --watch: save to picture,
# the cost of a still, watching window, and a storm of saves; then
# stagetool view --goto: goto to picture and the cost of a still view with
# its socket open; then an editor's text sent to a running view as a
# language server sends it, to picture, against goto to picture, and the
# cost of a still view showing one; then a watching view while another file beside it is
# rewritten in a loop, and a view whose socket 1,000 silent connections
# flood; then export and import of the widest stage against check and
# tmxrasterizer, Tiled opening a stage through the extension, and import of
# maps at the size limit whose shape once cost far more than their stage
# layer. Not part of the tests: nothing here passes or fails on a figure.
# Builds Release into build-bench/ (or $BENCH_BUILD_DIR); the full benchmark
# output goes to logs there. About fifteen minutes. With `tiled`, only the
# Tiled part (about four minutes). With `windows`, only stageview.exe under
# Wine beside the Linux stageview and a bare SDL window built for Windows
# (bench/windows_bench.sh; builds build-windows/ and its packages first;
# about four minutes).
#   scripts/bench.sh [tiled|windows]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BENCH_BUILD_DIR:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTAGEVIEW_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
# Quiet when the build succeeds; its errors (which ninja prints on stdout)
# when it fails, instead of a bare exit status.
build_targets() {
  local log
  if ! log=$(cmake --build "$build" -j"$(nproc)" --target "$@" 2>&1); then
    echo "$log" >&2
    echo "bench: the build of $build failed" >&2
    exit 1
  fi
}
if [ "${1:-}" = tiled ]; then
  build_targets stagetool
elif [ "${1:-}" = windows ]; then
  build_targets stageview
  scripts/windows.sh >/dev/null
  cmake build-windows -DSTAGEVIEW_BENCH=ON >/dev/null
  cmake --build build-windows --target bare_window >/dev/null
  exec bench/windows_bench.sh "$build" build-windows
else
  build_targets frame_bench load_bench process_bench lsp_bench stagetool
fi

# Each benchmark's repetitions run interleaved with the others', so a busy
# moment of the machine spreads over all of them instead of one.
repeated=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
table() { sed -n '/^| figure/,$p' "$1"; }

# One line of the export table: the median of 21 runs of a command, wall
# time from outside the process and its peak resident memory, and their
# ratios to the first line's (check). Runs in the working directory.
measure() {
  local name=$1 runs=${runs:-21} us=() kib=()
  shift
  for _ in $(seq $runs); do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -q -o rss.txt -f "%M" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    us+=($(((end - start) / 1000)))
    kib+=("$(cat rss.txt)")
  done
  local median_us median_kib
  median_us=$(printf '%s\n' "${us[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
  median_kib=$(printf '%s\n' "${kib[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
  awk -v name="$name" -v us="$median_us" -v kib="$median_kib" -v floor="${check_figures:-}" 'BEGIN {
    split(floor == "" ? us " " kib : floor, f, " ")
    printf "| %s | %.1f ms | %d KiB | %.2f | %.2f |\n", name, us / 1000, kib, us / f[1], kib / f[2]
  }'
}

# export and import of the widest stage the viewer reads, against check of
# the same file (the floor of reading it) and tmxrasterizer drawing the
# exported map, in a scratch stage folder.
tiled_section() (
  echo "### stagetool export and import of the widest stage (255 x 12)"
  local stagetool extension folder line
  stagetool=$(realpath "$build/tools/stagetool/stagetool")
  extension=$(realpath tiled/extension/stage.js)
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
  cp -r media "$folder/"
  cd "$folder"
  line=$(printf '1%.0s' $(seq 255))
  for _ in $(seq 12); do printf '%s\r\n' "$line"; done >widest.txt
  "$stagetool" export widest.txt 2>/dev/null
  echo "| command | wall time | peak memory | time / check | memory / check |"
  echo "|---|---|---|---|---|"
  local first
  first=$(measure "stagetool check widest.txt" "$stagetool" check widest.txt)
  echo "$first"
  check_figures=$(echo "$first" | awk -F'|' '{ print $3 * 1000, $4 + 0 }')
  export check_figures
  measure "stagetool export widest.txt" "$stagetool" export widest.txt
  measure "stagetool import widest.tmx" "$stagetool" import -o back.txt widest.tmx
  cmp -s back.txt widest.txt || echo "import did not give widest.txt back" >&2
  if command -v tmxrasterizer >/dev/null; then
    mkdir -p -m 700 home/run
    measure "tmxrasterizer widest.tmx (reference)" env QT_QPA_PLATFORM=offscreen HOME="$folder/home" \
      XDG_CONFIG_HOME="$folder/home/config" XDG_DATA_HOME="$folder/home/data" XDG_RUNTIME_DIR="$folder/home/run" \
      tmxrasterizer widest.tmx widest.png
  fi
  # Tiled opening a stage through the extension, and refusing 8 MiB of line
  # ends (4 Mi empty lines, far past the largest map) before it builds a map.
  if command -v tiled >/dev/null; then
    mkdir -p home/run home/config/tiled/extensions
    chmod 700 home/run
    ln -sf "$extension" home/config/tiled/extensions/stage.js
    head -c $((8 << 20)) <(yes $'\r') >line-ends.txt
    local tiled=(env QT_QPA_PLATFORM=offscreen HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/config"
      XDG_DATA_HOME="$folder/home/data" XDG_RUNTIME_DIR="$folder/home/run" tiled --export-map)
    measure "tiled --export-map widest.txt (extension)" "${tiled[@]}" widest.txt opened.tmx
    measure "stagetool export line-ends.txt (refused)" "$stagetool" export line-ends.txt
    measure "tiled --export-map line-ends.txt (extension, refused)" "${tiled[@]}" line-ends.txt refused.tmx
  fi
  echo
  costly_section "$stagetool"
)

# A JSON map of a 4 x 2 stage with `$1` among the map's members and `$2`
# before its stage layer; a body of 32 MiB less a few bytes comes between.
json_map() {
  printf '{%s"height":2, "width":4, "infinite":false,\n "tilesets":[{"firstgid":1, "source":"stagetiles.tsx"}],\n' "$1"
  printf ' "layers":[%s{"type":"tilelayer", "name":"stage", "width":4, "height":2,' "$2"
  printf ' "data":[50, 51, 0, 0, 52, 0, 0, 0]}]}\n'
}
# `piece` repeated with commas between, to 32 MiB less a kilobyte.
filler() { yes "$1," | head -n $(((32 * 1024 * 1024 - 1024) / (${#1} + 1))) | tr -d '\n' | head -c -1; }

# import of maps just under the 32 MiB limit whose shapes once took import
# minutes or gigabytes: each is read or refused in time and memory like a
# small map's. Three runs each; the ratios are to importing the widest stage.
costly_section() (
  local stagetool=$1
  echo "### stagetool import of costly maps at the 32 MiB limit"
  json_map "\"x\":[$(filler '{}')]," "" >empty_objects.json
  json_map "\"x\":[$(filler '[]')]," "" >empty_arrays.json
  json_map "" "$(filler '{"type":"group", "layers":[{"name":"x"}]}')," >layers.json
  {
    printf '{"height":2, "width":4, "infinite":true, "tilesets":[{"firstgid":1, "source":"stagetiles.tsx"}],\n'
    printf ' "layers":[{"type":"tilelayer", "name":"stage", "width":4, "height":2, "chunks":['
    filler '{"data":[],"height":0,"width":0,"x":0,"y":0}'
    printf ']}]}\n'
  } >empty_chunks.json
  {
    printf '<?xml version="1.0"?>\n<map'
    seq 100000 | awk '{ printf " a%d=\"\"", $1 }'
    printf '>\n</map>\n'
  } >attributes.tmx
  { printf '<?xml version="1.0"?>\n<map>'; filler '<a/>' | tr -d ,; printf '</map>\n'; } >elements.tmx
  echo "| command | wall time | peak memory | time / import widest | memory / import widest |"
  echo "|---|---|---|---|---|"
  local first
  first=$(measure "stagetool import widest.tmx" "$stagetool" import -o back.txt widest.tmx)
  echo "$first"
  check_figures=$(echo "$first" | awk -F'|' '{ print $3 * 1000, $4 + 0 }')
  export check_figures
  for map in empty_objects.json empty_arrays.json layers.json empty_chunks.json attributes.tmx elements.tmx; do
    runs=3 measure "stagetool import $map ($(($(stat -c %s $map) / 1024)) KiB)" "$stagetool" import -o back.txt "$map"
  done
)

if [ "${1:-}" = tiled ]; then
  tiled_section
  exit 0
fi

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
echo "### A storm of saves into stagetool view --watch"
"$build/bench/process_bench" --storm 10000 --seconds 60 2>>"$build/process_bench.log"

echo
echo "### stagetool lsp: keystroke to diagnostics"
"$build/bench/lsp_bench" 2>>"$build/lsp_bench.log"

echo
echo "### stagetool view --goto under Xvfb"
"$build/bench/process_bench" --gotos 20 --seconds 10 2>>"$build/process_bench.log"

echo
echo "### An editor's unsaved text in stagetool view under Xvfb"
"$build/bench/process_bench" --texts 20 --seconds 10 2>>"$build/process_bench.log"

echo
echo "### stagetool view beside a busy folder and under a flood of connections"
"$build/bench/process_bench" --busy 1000 --seconds 10 2>>"$build/process_bench.log"

# check reads only the start of a map file, whatever its size.
echo
echo "### stagetool check of a 4 GiB sparse map file"
sparse=$(mktemp -d)
trap 'rm -rf "$sparse"' EXIT
truncate -s 4G "$sparse/big.txt"
/usr/bin/time -o "$sparse/time" -f "| %e s wall | %M KiB peak resident |" \
  "$build/tools/stagetool/stagetool" check "$sparse/big.txt" >/dev/null || true
cat "$sparse/time"

echo
tiled_section
