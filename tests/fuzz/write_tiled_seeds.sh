#!/usr/bin/env bash
# Writes the import fuzzer's seed maps with Tiled itself: a small stage
# (every kind of line, a few 16 x 16 chunks wide) exported by stagetool,
# then written by Tiled in every layer data encoding, finite and in chunks,
# as TMX and as JSON. Tiled runs headless in a scratch home; an extension
# there hands it the map in the encoding asked for, as a user's would.
#   tests/fuzz/write_tiled_seeds.sh STAGETOOL OUT_FOLDER
set -euo pipefail
stagetool=$(realpath "$1")
out=$(realpath -m "$2")
media=$(realpath "$(dirname "$0")/../../media")
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p -m 700 "$scratch/home/.config/tiled/extensions" "$scratch/home/runtime"
cp "$(dirname "$0")/../support/tiled_reencode.js" "$scratch/home/.config/tiled/extensions/reencode.js"
cd "$scratch"
cp -r "$media" media  # export draws the tileset from the viewer's sprites
# Lines of 0 to 20 cells, a blank one, bytes past 127, and no final CR LF.
{
  printf '1\r\n22\r\n\r\n0123012301230123012\r\n'
  printf '\x80\xff\x01 ~\r\n'
  printf '33333333333333333333\r\nend'
} >stage.txt
"$stagetool" export stage.txt
run_tiled() {
  env QT_QPA_PLATFORM=offscreen HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache" \
    XDG_RUNTIME_DIR="$scratch/home/runtime" timeout 60 tiled "$@" >/dev/null 2>&1
}
for encoding in csv xml base64 zlib gzip zstd; do
  for suffix in "" -inf; do
    cp stage.tmx "stage.re-$encoding$suffix"
    run_tiled --export-map tmx "stage.re-$encoding$suffix" "$out/$encoding$suffix.tmx"
    run_tiled --export-map json "stage.re-$encoding$suffix" "$out/$encoding$suffix.json"
  done
done
echo "wrote $(find "$out" -type f | wc -l) maps into $out"
