#!/usr/bin/env bash
# stagetool.exe under Wine against the Linux stagetool: both run the same
# commands on copies of the same files, each in a folder of its own, and
# must give the same output (Windows may end its lines in CR LF), the same
# status and the same files, byte for byte.
#   stagetool_exe_test.sh GROUP WINDOWS_STAGETOOL LINUX_STAGETOOL WINE_PREFIX
# GROUP is one of: stages (every command on a table of stages), paths
# (names with '\' and in a Japanese folder), init, errors. The prefix is
# made by `wine.sh PREFIX --start` beforehand, and its server kept up, so
# that each run costs a quarter of a second.
set -euo pipefail

group=$1
windows_tool=$(realpath -- "$2")
linux_tool=$(realpath -- "$3")
prefix=$(realpath -- "$4")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
seeds=$source_dir/tests/fuzz/corpus/map

[ -x "$linux_tool" ] || {
  echo "no Linux stagetool at $linux_tool: build it first (scripts/build.sh)" >&2
  exit 1
}
[ -f "$windows_tool" ] || {
  echo "no stagetool.exe at $windows_tool" >&2
  exit 1
}
# Wine hands Windows programs their arguments in the locale's encoding.
locale -a | grep -qix 'C.utf-\?8' || {
  echo "the C.UTF-8 locale is missing: Japanese arguments would reach Wine garbled" >&2
  exit 1
}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# As tests/windows/wine.sh sets them; the program is started here straight
# with wine64, which halves each run's cost.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml="
wine=${STAGEVIEW_WINE_DIR:-/usr/lib/wine}/wine64

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
# Each side works in its own folder; what it printed goes to results/.
mkdir -p "$scratch/linux" "$scratch/windows" "$scratch/results"
# One line a failure, from every case, those run side by side included.
failures=$scratch/failures
: >"$failures"

fail() {
  echo "FAIL: $*" >&2
  echo "$1" >>"$failures"
}

# both RELATIVE_PATH...: the same path in each side's folder.
both() {
  local side path
  for side in linux windows; do
    for path in "$@"; do echo "$scratch/$side/$path"; done
  done
}

# put BYTES_FILE PATH: the same input file on both sides.
put() {
  local target
  for target in $(both "$2"); do
    mkdir -p "$(dirname "$target")"
    cp "$1" "$target"
  done
}

# run SIDE CASE ARGS...: stagetool on that side, in its folder, with what it
# printed and its status kept under results/CASE.SIDE.*. The Windows side's
# CR LF line ends are made LF.
run() {
  local side=$1 case=$2 status=0
  shift 2
  local out=$scratch/results/$case.$side
  if [ "$side" = linux ]; then
    (cd "$scratch/linux" && "$linux_tool" "$@") >"$out.out" 2>"$out.err" || status=$?
  else
    (cd "$scratch/windows" && "$wine" "$windows_tool" "$@") >"$out.out" 2>"$out.err" || status=$?
    sed -i 's/\r$//' "$out.out" "$out.err"
  fi
  echo "$status" >"$out.status"
}

# same_printing CASE: the two sides printed the same and ended alike.
same_printing() {
  local case=$1 kind
  for kind in status out err; do
    local linux=$scratch/results/$case.linux.$kind windows=$scratch/results/$case.windows.$kind
    cmp -s "$linux" "$windows" || fail "$case: $kind differs (< Linux, > Windows):
$(diff "$linux" "$windows" | head -n 20)"
  done
}

# compare CASE ARGS...: runs both sides and compares what they printed.
compare() {
  local case=$1
  shift
  run linux "$case" "$@"
  run windows "$case" "$@"
  same_printing "$case"
}

# same_file CASE PATH: the file each side made is there and the same.
same_file() {
  local linux=$scratch/linux/$2 windows=$scratch/windows/$2
  if [ ! -f "$linux" ] || [ ! -f "$windows" ]; then
    fail "$1: $2 is missing (Linux: $([ -f "$linux" ] && echo made || echo none)," \
      "Windows: $([ -f "$windows" ] && echo made || echo none))"
  elif ! cmp -s "$linux" "$windows"; then
    fail "$1: $2 differs: $(cmp "$linux" "$windows" 2>&1 | head -n 1)"
  fi
}

# expect_status CASE STATUS: what the Windows side ended with.
expect_status() {
  local got
  got=$(cat "$scratch/results/$1.windows.status")
  [ "$got" = "$2" ] || fail "$1: status $got, not $2"
}

# A fuzz seed holds the scroll column in two bytes before the map file.
seed() { tail -c +3 "$seeds/$1"; }

# The stages, each in a folder of its own: the sample, then the row rules'
# odd cases.
make_stages() {
  local bytes=$scratch/bytes name
  put "$source_dir/media/mapdata.txt" stages/sample/sample.txt
  for name in lines_254_255_300 lf_only byte_order_mark zero_byte_in_a_line lead_byte_before_crlf \
    lead_byte_at_255 narrow_map blank_lines; do
    seed "$name" >"$bytes"
    put "$bytes" "stages/$name/$name.txt"
  done
  : >"$bytes"
  put "$bytes" stages/empty/empty.txt
  printf '1111\r2222\r\n33\r\n\r\r\n1' >"$bytes"
  put "$bytes" stages/lone_cr/lone_cr.txt
  for i in $(seq 0 255); do printf %b "\\x$(printf %02x "$i")"; done >"$bytes"
  put "$bytes" stages/every_byte_value/every_byte_value.txt
  # Past every limit: lines longer than 255, more than twelve rows, more
  # than the 8 KiB that check reads.
  for i in $(seq 40); do printf '%0300d\r\n' "$i"; done >"$bytes"
  put "$bytes" stages/past_the_limits/past_the_limits.txt
  # The sprites that render and export draw with.
  for target in $(both media); do cp -r "$source_dir/media" "$target"; done
}

# Every file command on the stage NAME: check, render, export (the map and
# its tileset), then import of what Windows exported, which must give the
# stage back byte for byte.
stage_commands() {
  local name=$1
  local stage=stages/$name/$name
  compare "check_$name" check "$stage.txt"
  # 0 or 1: the stage was read, whatever check finds in it.
  [ "$(cat "$scratch/results/check_$name.windows.status")" -lt 2 ] || fail "check_$name: the stage was not read"
  compare "render_$name" render -o "$stage.png" "$stage.txt"
  same_file "render_$name" "$stage.png"
  compare "export_$name" export "$stage.txt"
  same_file "export_$name" "$stage.tmx"
  same_file "export_$name" "stages/$name/stagetiles.tsx"
  same_file "export_$name" "stages/$name/stagetiles.png"
  compare "import_$name" import -o "$stage.back.txt" "$stage.tmx"
  cmp -s "$scratch/windows/$stage.txt" "$scratch/windows/$stage.back.txt" ||
    fail "import_$name: the Windows export and import do not give the stage back"
}

# The sample's other forms: JSON, full size, one frame; a map from Tiled's
# JSON format.
sample_forms() {
  local stage=stages/sample/sample
  compare check_json check --json "$stage.txt"
  compare render_full_size render --scale 1 -o "$stage.full.png" "$stage.txt"
  same_file render_full_size "$stage.full.png"
  compare render_frame render --column 37 -o "$stage.frame.png" "$stage.txt"
  same_file render_frame "$stage.frame.png"
  compare import_json import -o "$stage.from_json.txt" "$source_dir/tests/fuzz/corpus/import/csv.json"
  same_file import_json "$stage.from_json.txt"
}

# Three stages at a time: a run under Wine spends most of its quarter of a
# second waiting on the server, not on a core.
group_stages() {
  make_stages
  local name
  for name in $(ls "$scratch/linux/stages") sample_forms; do
    while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n; done
    if [ "$name" = sample_forms ]; then sample_forms & else stage_commands "$name" & fi
  done
  wait
}

# windows_names CASE LINUX_CASE ARGS...: stagetool.exe, given names with '\'
# where the Linux case was given '/' (or reading the sprites under their
# stored names, which have '\'), prints Linux's lines with each path of the
# test's folders in Windows' form, ends alike and does the same.
windows_names() {
  local case=$1 from=$2 kind
  shift 2
  run windows "$case" "$@"
  for kind in status out err; do
    perl -pe 's{((?:stages|ステージ|media)/[^\s:`'"'"']*)}{$1 =~ tr|/|\\|r}ge' "$scratch/results/$from.linux.$kind" \
      >"$scratch/results/$case.linux.$kind"
  done
  same_printing "$case"
}

# Names given with '\', and a stage in a folder with a Japanese name.
group_paths() {
  local bytes=$scratch/bytes
  put "$source_dir/media/mapdata.txt" stages/sample.txt
  seed lines_254_255_300 >"$bytes"
  put "$bytes" stages/long_rows.txt
  put "$bytes" ステージ/面.txt
  for target in $(both media); do cp -r "$source_dir/media" "$target"; done

  run linux check_sample check stages/sample.txt
  windows_names check_sample_backslash check_sample check 'stages\sample.txt'
  expect_status check_sample_backslash 0
  run linux check_long_rows check stages/long_rows.txt
  windows_names check_long_rows_backslash check_long_rows check 'stages\long_rows.txt'
  expect_status check_long_rows_backslash 1
  # JSON has escapes of its own: there a '\' is written "\\".
  run linux check_json check --json stages/long_rows.txt
  run windows check_json_backslash check --json 'stages\long_rows.txt'
  local expected=$scratch/results/check_json.expected
  sed 's|"stages/|"stages\\\\|' "$scratch/results/check_json.linux.out" >"$expected"
  cmp -s "$expected" "$scratch/results/check_json_backslash.windows.out" ||
    fail "check_json_backslash: $(diff "$expected" "$scratch/results/check_json_backslash.windows.out" | head -n 6)"

  run linux render_sample render -o stages/sample.png stages/sample.txt
  windows_names render_backslash render_sample render -o 'stages\sample.png' 'stages\sample.txt'
  same_file render_backslash stages/sample.png
  # export's default name is FILE's with .tmx, in FILE's folder; it prints
  # what check finds when the rows are not the lines.
  run linux export_long_rows export stages/long_rows.txt
  windows_names export_backslash export_long_rows export 'stages\long_rows.txt'
  same_file export_backslash stages/long_rows.tmx
  same_file export_backslash stages/stagetiles.tsx
  run linux import_long_rows import -o stages/back.txt stages/long_rows.tmx
  windows_names import_backslash import_long_rows import -o 'stages\back.txt' 'stages\long_rows.tmx'
  same_file import_backslash stages/back.txt

  compare check_japanese check ステージ/面.txt
  windows_names check_japanese_backslash check_japanese check 'ステージ\面.txt'
  expect_status check_japanese_backslash 1
  compare render_japanese render -o ステージ/面.png ステージ/面.txt
  same_file render_japanese ステージ/面.png
  compare export_japanese export -o ステージ/面.tmx ステージ/面.txt
  same_file export_japanese ステージ/面.tmx
  compare import_japanese import -o ステージ/戻り.txt ステージ/面.tmx
  same_file import_japanese ステージ/戻り.txt
  cmp -s "$scratch/windows/ステージ/面.txt" "$scratch/windows/ステージ/戻り.txt" ||
    fail "import_japanese: the Windows export and import do not give the stage back"
}

# every_file SIDE FOLDER: each file under FOLDER with its bytes' hash.
every_file() { (cd "$scratch/$1/$2" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# A new stage folder, made with its parents, holds the same files on both
# sides; a second init there writes nothing and names the first file found.
group_init() {
  compare init_new init ステージ/新しい面
  local linux windows
  linux=$(every_file linux ステージ/新しい面)
  windows=$(every_file windows ステージ/新しい面)
  [ "$linux" = "$windows" ] || fail "init_new: the stage folders differ:
$(diff <(echo "$linux") <(echo "$windows"))"
  [ "$(echo "$windows" | wc -l)" -eq 8 ] || fail "init_new: $(echo "$windows" | wc -l) files, not 8"
  cmp -s "$source_dir/media/mapdata.txt" "$scratch/windows/ステージ/新しい面/media/mapdata.txt" ||
    fail "init_new: the sample stage is not a copy of media/mapdata.txt"
  compare init_again init ステージ/新しい面
  expect_status init_again 2
  windows_names init_again_backslash init_again init 'ステージ\新しい面'
}

# run_plain_user CASE ARGS...: as `run linux`, as a user who is not root,
# who may not write a read-only file (root may).
run_plain_user() {
  local case=$1 status=0
  shift
  local out=$scratch/results/$case.linux
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$scratch/linux" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$linux_tool" "$@") \
      >"$out.out" 2>"$out.err" || status=$?
  else
    (cd "$scratch/linux" && "$linux_tool" "$@") >"$out.out" 2>"$out.err" || status=$?
  fi
  echo "$status" >"$out.status"
}

# refused CASE ARGS...: a command whose destination is a read-only file is
# refused alike, status 2, and leaves every read-only file as it was.
refused() {
  local case=$1 file
  shift
  run_plain_user "$case" "$@"
  run windows "$case" "$@"
  same_printing "$case"
  expect_status "$case" 2
  for file in $(both out/readonly.png out/readonly.tmx out/readonly.txt); do
    [ "$(cat "$file")" = old ] || fail "$case: $file was written"
  done
}

# A file that cannot be read, a destination that may not be written, a
# wrong command line: the same one line and status.
group_errors() {
  put "$source_dir/media/mapdata.txt" stages/sample.txt
  for target in $(both media); do cp -r "$source_dir/media" "$target"; done
  compare missing_file check stages/missing.txt
  expect_status missing_file 2
  compare missing_folder render -o stages/x.png nowhere/mapdata.txt
  compare import_missing import nowhere.tmx
  compare export_into_missing_folder export -o nowhere/x.tmx stages/sample.txt
  compare export_for_import export -o stages/sample.tmx stages/sample.txt

  local file
  for file in $(both out/readonly.png out/readonly.tmx out/readonly.txt); do
    mkdir -p "$(dirname "$file")"
    echo old >"$file"
    chmod a-w "$file"
  done
  # Linux's side belongs to the plain user, as a user's own files do.
  chmod a+rx "$scratch"
  if [ "$(id -u)" -eq 0 ]; then chown -R nobody:nogroup "$scratch/linux"; fi
  refused render_readonly render -o out/readonly.png stages/sample.txt
  refused export_readonly export -o out/readonly.tmx stages/sample.txt
  [ -e "$scratch/windows/out/stagetiles.tsx" ] && fail "export_readonly: the tileset was written"
  refused import_readonly import -o out/readonly.txt stages/sample.tmx

  # A wrong command line: one line, the hint, status 2.
  local i=0 line args
  while IFS= read -r line; do
    read -r -a args <<<"$line"
    i=$((i + 1))
    compare "bad_arguments_$i" "${args[@]}"
    expect_status "bad_arguments_$i" 2
  done <<'ARGUMENTS'
frob
render --scale 3
render --column x
render --column 200 stages/sample.txt
check --jsn
check stages/sample.txt stages/sample.txt
import
export -o
ARGUMENTS
  # No sprites where render looks for them.
  rm -r "$scratch/linux/media" "$scratch/windows/media"
  run linux render_without_sprites render -o stages/x.png stages/sample.txt
  windows_names render_without_sprites_stored render_without_sprites render -o stages/x.png stages/sample.txt
  expect_status render_without_sprites_stored 2
}

case "$group" in
  stages | paths | init | errors) "group_$group" ;;
  *)
    echo "stagetool_exe_test.sh: no group '$group'" >&2
    exit 2
    ;;
esac
if [ -s "$failures" ]; then
  echo "$(wc -l <"$failures") failed" >&2
  exit 1
fi
