#!/usr/bin/env bash
# The Windows packages as a user meets them, under Wine on an X server of
# the test's own: both programs import nothing but Windows' own DLLs; the
# zip holds what it must and nothing else, and unpacked into any folder its
# stageview.exe shows the title; the silent installer puts the same files
# and a Start-menu entry that starts the program on its title; the silent
# uninstaller leaves no file, link or registry entry behind.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3
package=stageview-$version-win64
zip=$build_dir/$package.zip
installer=$build_dir/$package.exe
wine_dir=${STAGEVIEW_WINE_DIR:-/usr/lib/wine}
# The Linux build's title, as its real-window test saved it.
title=$source_dir/docs/title.png
# A folder name with a space and Japanese in it: the package must work
# wherever it is put.
unpacked_folder="展開 先"
# Wine follows a shortcut by the path's ANSI form, which has no Japanese:
# the Start-menu entry is tried on an ASCII folder.
install_folder='C:\StageViewer'
start_menu="ProgramData/Microsoft/Windows/Start Menu/Programs/stageview"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the zip holds, in one folder named after the package.
expected_zip_contents() {
  printf "$package/%s\n" stageview.exe stagetool.exe ipag.ttf ipag-licence.txt README.md LICENSE.txt \
    media/ media/mapdata.txt media/smp2_block.png media/smp2_bullet.png media/smp2_chara01.png \
    media/smp2_chara02.png media/smp2_chara03.png media/smp2_knife.png \
    tiled/ tiled/stage.js tiled/stagetiles.tsx tiled/stagetiles.png
}

# Windows' own libraries, which every Windows has; anything else would have
# to be shipped beside the programs.
system_dlls=(KERNEL32 USER32 GDI32 ADVAPI32 SHELL32 ole32 OLEAUT32 IMM32 SETUPAPI VERSION WINMM msvcrt)

check_imports() {
  local program=$1 imports dll
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}')
  grep -qixF KERNEL32.dll <<<"$imports" || fail "$program: no import table read: $imports"
  while read -r dll; do
    printf '%s.dll\n' "${system_dlls[@]}" | grep -qixF "$dll" || fail "$program imports $dll"
  done <<<"$imports"
}

check_packages_built() {
  local file program
  for file in "$zip" "$installer"; do
    [ -f "$file" ] || fail "$file is missing: run scripts/windows.sh package"
    for program in "$build_dir/stageview.exe" "$build_dir/stagetool.exe"; do
      [ "$file" -nt "$program" ] || fail "$file is older than $program: run scripts/windows.sh package"
    done
  done
}

check_zip_contents() {
  local listed
  listed=$(unzip -Z1 "$zip" | sort)
  [ "$listed" = "$(expected_zip_contents | sort)" ] ||
    fail "the zip's contents differ (< expected, > found):
$(diff <(expected_zip_contents | sort) <(echo "$listed") || true)"
}

scratch=$(mktemp -d)
prefix=$scratch/prefix
source "$source_dir/tests/windows/desktop.sh"
viewer=
# Once, by the script itself (a failure inside $(...) ends that subshell
# only), and to the end whatever fails on the way.
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  set +e
  [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
  stop_desktop
  rm -rf "$scratch"
}
trap cleanup EXIT

wine() { "$wine_dir/wine64" "$@"; }
# The prefix's copy of a Windows path.
unix_path() {
  local path=${1#C:\\}
  echo "$prefix/drive_c/${path//\\//}"
}

# Whether a process of this prefix runs with a command line that matches
# the pattern (pgrep -f's).
running_here() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && return 0
  done
  return 1
}

# Up to ten seconds.
wait_while_running_here() {
  for _ in $(seq 100); do
    running_here "$1" || return 0
    sleep 0.1
  done
  fail "still running after ten seconds: $1"
}

# Escape, then any key: the viewer ends with status 0. Wine closes the
# desktop a moment after its last window: a program started while that
# goes on waits ten seconds for it, so the next one starts when it is gone.
close_viewer() {
  local window=$1 key
  xdotool windowfocus --sync "$window"
  for key in Escape space; do
    xdotool keydown "$key"
    sleep 0.1
    xdotool keyup "$key"
    sleep 0.2
  done
  wait "$viewer" || fail "stageview.exe ended with status $?"
  viewer=
  wait_while_running_here 'explorer\.exe /desktop'
}

# Waits for the viewer's window, checks it is the 806 x 325 frame Wine
# draws around the 800 x 300 client area, and waits until that area shows
# the title as the Linux build draws it.
expect_title_window() {
  local where=$1 window geometry differing=unknown
  window=$(timeout 30 xdotool search --sync --onlyvisible --class stageview.exe | head -n 1) ||
    fail "$where: no window appeared"
  geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ {print $2}')
  [ "$geometry" = 806x325 ] || fail "$where: the window is $geometry, not 806x325"
  for _ in $(seq 50); do
    xwd -id "$window" -silent | /usr/bin/convert xwd:- -crop 800x300+3+22 +repage "png:$scratch/shot.png"
    differing=$(/usr/bin/compare -metric AE -fuzz 1% "$scratch/shot.png" "$title" null: 2>&1 || true)
    [ "$differing" = 0 ] && break
    sleep 0.2
  done
  [ "$differing" = 0 ] || fail "$where: $differing pixels differ from $title"
  echo "$window"
}

check_unpacked_zip() {
  local folder=$scratch/$unpacked_folder window
  mkdir "$folder"
  unzip -q "$zip" -d "$folder"
  (cd "$folder/$package" && exec "$wine_dir/wine64" stageview.exe) &
  viewer=$!
  window=$(expect_title_window "the unpacked zip's stageview.exe")
  close_viewer "$window"
}

# Every file of the drive but the user's temporary folder, where the
# uninstaller runs from a copy of itself (checked on its own below).
drive_files() {
  (cd "$prefix/drive_c" && find . -path './users/*/Temp' -prune -o -print | sort)
}

check_installed() {
  local installed=$1 window listed expected
  listed=$(find "$installed" -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' | sort)
  expected=$( (expected_zip_contents | sed "s|^$package/||"; echo Uninstall.exe) | sort)
  [ "$listed" = "$expected" ] || fail "the installed files differ (< expected, > found):
$(diff <(echo "$expected") <(echo "$listed") || true)"
  [ -f "$prefix/drive_c/$start_menu/stageview.lnk" ] || fail "no Start-menu entry $start_menu/stageview.lnk"
  # Started from its Start-menu entry, as a user starts it: the entry must
  # start it in its own folder, where media\ is.
  wine start /wait "C:\\${start_menu//\//\\}\\stageview.lnk" &
  viewer=$!
  window=$(expect_title_window "the installed stageview.exe, started from the Start menu")
  close_viewer "$window"
}

# NSIS's uninstaller copies itself to the temporary folder and runs from
# there, so that it can remove its own file; that copy is gone with the next
# start of Windows, as `wineboot -r` starts it.
uninstall() {
  wine "$install_folder\\Uninstall.exe" /S
  wait_while_running_here '\\~nsu[^\\]*\.tmp\\Un\.exe'
  wine wineboot -r
}

check_nothing_left() {
  local before=$1 left
  left=$(diff <(echo "$before") <(drive_files) || true)
  [ -z "$left" ] || fail "the uninstaller left files behind (< gone, > new):
$left"
  # In the temporary folder, the uninstaller's copy leaves an empty folder
  # at most, as on Windows.
  left=$(find "$prefix"/drive_c/users/*/Temp -type f)
  [ -z "$left" ] || fail "left in the temporary folder: $left"
  # The server writes the registry into the prefix's files as it stops.
  "$wine_dir/wineserver" -k
  "$wine_dir/wineserver" -w
  left=$(grep -iF -e stageview -e "${install_folder#C:\\}" "$prefix"/*.reg || true)
  [ -z "$left" ] || fail "the uninstaller left registry entries behind:
$left"
}

check_installer() {
  local before installed
  before=$(drive_files)
  wine "$installer" /S "/D=$install_folder"
  installed=$(unix_path "$install_folder")
  [ -d "$installed" ] || fail "the silent install made no $installed"
  check_installed "$installed"
  uninstall
  check_nothing_left "$before"
}

check_packages_built
check_imports "$build_dir/stageview.exe"
check_imports "$build_dir/stagetool.exe"
check_zip_contents
start_x_server || fail "Xvfb did not start"
start_wine_prefix
check_unpacked_zip
check_installer
echo "ok: $zip, $installer"
