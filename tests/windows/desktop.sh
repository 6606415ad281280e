# A private desktop for driving Windows programs from a bash script: an X
# server of its own and a Wine prefix of its own under the script's scratch
# folder. Sourced; the script sets `scratch` and `prefix` first and calls
# stop_desktop from its clean-up.
desktop_root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
xvfb=

# Xvfb picks a free display itself and writes its number. False, with
# Xvfb's own words on stderr, when it did not start.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.05
  done
  DISPLAY=:$(head -n 1 "$scratch/display")
  export DISPLAY
  [ "$DISPLAY" != : ] || { cat "$scratch/xvfb.log" >&2; return 1; }
}

# As tests/windows/wine.sh runs programs, and with no menu entries made on
# the Linux desktop for an installer's shortcuts.
start_wine_prefix() {
  export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C.UTF-8
  export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml=;winemenubuilder.exe=d"
  "$desktop_root/tests/windows/wine.sh" "$prefix" --start
}

stop_desktop() {
  "$desktop_root/tests/windows/wine.sh" "$prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  return 0
}
