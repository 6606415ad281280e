#!/usr/bin/env bash
# stageview.exe under Wine on an Xvfb of its own, side by side in one run
# with the Linux stageview and with the floor, a bare SDL window built for
# Windows as stageview.exe is (bench/bare_window.cpp): start-up, the
# processor time of scrolling (the floor presents cleared frames at the
# same rate), wake-ups while the title waits for input (the floor's window
# at rest beside it: `--still`, one frame and then only waiting), with the
# pointer off the window and resting over it, and the sizes of the programs
# and the packages. Watched from outside: windows and pixels
# through xdotool and xwd, processor time and wake-ups from /proc. Under
# Wine, the wineserver's share is given beside the program's.
# Usage: bench/windows_bench.sh LINUX_BUILD WINDOWS_BUILD [STARTS] [SECONDS]
set -euo pipefail
linux_build=$(realpath "$1")
windows_build=$(realpath "$2")
starts=${3:-5}
seconds=${4:-10}
root=$(realpath "$(dirname "$0")/..")
wine_dir=${STAGEVIEW_WINE_DIR:-/usr/lib/wine}

scratch=$(mktemp -d)
prefix=$scratch/prefix
source "$root/tests/windows/desktop.sh"
program=
# Once, by the script itself (a failure inside $(...) ends that subshell
# only), and to the end whatever fails on the way.
cleanup() {
  [ "$BASHPID" = "$$" ] || return 0
  set +e
  [ -n "$program" ] && kill "$program" 2>/dev/null
  stop_desktop
  rm -rf "$scratch"
}
trap cleanup EXIT

start_x_server
start_wine_prefix

# The stage folder every program starts in; the Windows programs beside
# the face, as the package lays them out.
mkdir "$scratch/stage"
cp -r "$root/media" "$scratch/stage/"
cp "$windows_build/stageview.exe" "$windows_build/bench/bare_window.exe" "$windows_build/ipag.ttf" "$scratch/"

# name, X window class, command
programs=(
  "Linux stageview|stageview|$linux_build/app/stageview"
  "stageview.exe (Wine)|stageview.exe|$wine_dir/wine64 $scratch/stageview.exe"
  "bare window .exe (Wine, floor)|bare_window.exe|$wine_dir/wine64 $scratch/bare_window.exe"
)

now() { date +%s%N; }
wineserver_pid() {
  local pid
  for pid in $(pgrep -f wineserver || true); do
    grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && echo "$pid" && return
  done
}
# Processor time (ticks) and voluntary switches of every thread of a process.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n + 0}'; }

start_program() {
  local command=$1
  (cd "$scratch/stage" && exec $command) >/dev/null 2>&1 &
  program=$!
}
stop_program() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=
  sleep 2 # Wine closes its desktop a moment after the last window.
}
window_of() { xdotool search --onlyvisible --class "^$1\$" 2>/dev/null | head -n 1 || true; }
# The title's magenta among the bytes of a 32-bit xwd dump (grep cannot
# look for a zero byte: zeros become ones first; it reads to the end, so
# that no SIGPIPE fails the pipe).
shows_title() { xwd -id "$1" -silent 2>/dev/null | tr '\000' '\001' | LC_ALL=C grep -caF $'\xff\x01\xff' >/dev/null; }

# Milliseconds from the start to the window shown, and to the title drawn
# (the viewers), polled every 10 ms.
start_up() {
  local class=$1 command=$2 title=$3 start window="" shown drawn=-
  start=$(now)
  start_program "$command"
  while [ -z "$window" ]; do
    window=$(window_of "$class")
    [ -n "$window" ] || sleep 0.01
  done
  shown=$((($(now) - start) / 1000000))
  if [ "$title" = yes ]; then
    until shows_title "$window"; do sleep 0.01; done
    drawn=$((($(now) - start) / 1000000))
  fi
  stop_program
  echo "$shown $drawn"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Processor time in per cent of a core and wake-ups a second over
# `seconds`, of the program and of the prefix's wineserver, with the
# program scrolling (Z, then Right held) or left at its title with the
# pointer away from the window (`title`) or resting over it (`pointer`).
steady() {
  local class=$1 command=$2 scene=$3 window server cpu0 cpus0 sw0 sws0 t0 t1 hz
  hz=$(getconf CLK_TCK)
  xdotool mousemove 0 0
  start_program "$command"
  until window=$(window_of "$class") && [ -n "$window" ]; do sleep 0.05; done
  xdotool windowfocus --sync "$window"
  [ "$scene" = pointer ] && xdotool mousemove --window "$window" 400 150
  sleep 1
  if [ "$scene" = scrolling ]; then
    xdotool keydown z && sleep 0.15 && xdotool keyup z && sleep 0.5
    xdotool keydown Right
  fi
  sleep 1
  server=$(wineserver_pid)
  cpu0=$(cpu_ticks "$program") sw0=$(switches "$program")
  cpus0=$([ -n "$server" ] && cpu_ticks "$server" || echo 0)
  sws0=$([ -n "$server" ] && switches "$server" || echo 0)
  t0=$(now)
  sleep "$seconds"
  t1=$(now)
  awk -v dt="$(((t1 - t0) / 1000))" -v hz="$hz" \
    -v cpu="$(($(cpu_ticks "$program") - cpu0))" -v sw="$(($(switches "$program") - sw0))" \
    -v cpus="$([ -n "$server" ] && echo $(($(cpu_ticks "$server") - cpus0)) || echo 0)" \
    -v sws="$([ -n "$server" ] && echo $(($(switches "$server") - sws0)) || echo 0)" \
    'BEGIN { s = dt / 1e6; printf "%.1f %.1f %.1f %.1f\n", 100 * cpu / hz / s, sw / s, 100 * cpus / hz / s, sws / s }'
  [ "$scene" = scrolling ] && xdotool keyup Right
  stop_program
}

declare -A shown drawn scroll idle hover
for entry in "${programs[@]}"; do
  IFS='|' read -r name class command <<<"$entry"
  title=yes
  [[ $class == bare_window* ]] && title=no
  # One start first, not counted: the first start of a prefix's desktop
  # and of a cold file cache says nothing about the program.
  start_up "$class" "$command" "$title" >/dev/null
  results=$(for _ in $(seq "$starts"); do start_up "$class" "$command" "$title"; done)
  shown[$name]=$(awk '{print $1}' <<<"$results" | median)
  drawn[$name]=$(awk '{print $2}' <<<"$results" | grep -vxF -- - | median || true)
  scroll[$name]=$(steady "$class" "$command" scrolling)
  # The floor at rest is the bare window standing still.
  still=$command
  [ "$title" = yes ] || still="$command --still"
  idle[$name]=$(steady "$class" "$still" title)
  hover[$name]=$(steady "$class" "$still" pointer)
done

floor="bare window .exe (Wine, floor)"
linux="Linux stageview"
wine="stageview.exe (Wine)"
echo "### stageview.exe under Wine on Xvfb, beside the Linux stageview and a bare SDL window .exe"
echo
echo "Medians of $starts starts; processor time over $seconds s in one run. Under Wine the wineserver's share is"
echo "given apart (program + server)."
echo
echo "| figure | Linux stageview | stageview.exe (Wine) | bare window .exe (floor) | .exe / Linux | .exe / floor |"
echo "|---|---|---|---|---|---|"
row() { printf '| %s | %s | %s | %s | %s | %s |\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "—" }'; }
row "start to the window shown (ms)" "${shown[$linux]}" "${shown[$wine]}" "${shown[$floor]}" \
  "$(ratio "${shown[$wine]}" "${shown[$linux]}")" "$(ratio "${shown[$wine]}" "${shown[$floor]}")"
row "start to the title drawn (ms)" "${drawn[$linux]}" "${drawn[$wine]}" "—" \
  "$(ratio "${drawn[$wine]}" "${drawn[$linux]}")" "—"
read -r lc _ _ _ <<<"${scroll[$linux]}"
read -r wc ww ws wss <<<"${scroll[$wine]}"
read -r fc _ fs _ <<<"${scroll[$floor]}"
row "scrolling: CPU % of a core (program + wineserver)" "$lc" "$wc + $ws" "$fc + $fs" \
  "$(ratio "$(awk -v a="$wc" -v b="$ws" 'BEGIN {print a + b}')" "$lc")" \
  "$(ratio "$(awk -v a="$wc" -v b="$ws" 'BEGIN {print a + b}')" "$(awk -v a="$fc" -v b="$fs" 'BEGIN {print a + b}')")"
# Wake-ups a second and CPU of one resting scene, each program's figure as
# program + wineserver under Wine.
rest_rows() {
  local scene=$1 figures=$2 lc lw wc ww ws wss fc fw fs fws
  local -n measured=$figures
  read -r lc lw _ _ <<<"${measured[$linux]}"
  read -r wc ww ws wss <<<"${measured[$wine]}"
  read -r fc fw fs fws <<<"${measured[$floor]}"
  row "$scene: wake-ups a second (program + wineserver)" "$lw" "$ww + $wss" "$fw + $fws" \
    "$(ratio "$ww" "$lw")" "$(ratio "$ww" "$fw")"
  row "$scene: CPU % of a core (program + wineserver)" "$lc" "$wc + $ws" "$fc + $fs" \
    "$(ratio "$wc" "$lc")" "$(ratio "$wc" "$fc")"
}
rest_rows "title, no input, pointer away (floor: window at rest)" idle
rest_rows "title, pointer resting over the window (floor: at rest)" hover
echo
echo "| file | bytes |"
echo "|---|---|"
size() { printf '| %s | %s |\n' "$1" "$(stat -c %s "$2")"; }
size "Linux stageview (RelWithDebInfo or Release, unstripped)" "$linux_build/app/stageview"
size "stageview.exe (unstripped)" "$windows_build/stageview.exe"
size "stagetool.exe (unstripped)" "$windows_build/stagetool.exe"
size "bare_window.exe (unstripped)" "$windows_build/bench/bare_window.exe"
for file in "$windows_build"/stageview-*-win64.zip "$windows_build"/stageview-*-win64.exe; do
  size "$(basename "$file")" "$file"
done
unzip -l "$windows_build"/stageview-*-win64.zip | awk '$4 ~ /\.exe$/ {printf "| %s (stripped, in the zip) | %s |\n", $4, $1}'
