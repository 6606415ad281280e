#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the test run's own: the
# emulator through which ctest runs the cross-built tests, and the way the
# Linux-side tests start the Windows programs.
#   wine.sh PREFIX PROGRAM [ARGS...]   run it; makes the prefix and starts
#                                      its server first when they are not up
#   wine.sh PREFIX --start             only that
#   wine.sh PREFIX --stop              stop the server, remove the prefix
# The prefix is made once (about 10 s) and its server kept alive, so that a
# program starts in a tenth of a second instead of two and a half. A crash
# ends the program instead of starting the debugger, which would wait for
# ever, and windows close at once on an X server with no window manager.
set -euo pipefail

wine_dir=${STAGEVIEW_WINE_DIR:-/usr/lib/wine}
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installer at the first start: nothing here needs them.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# Away from the caller's pipes and from the lock: ctest waits for every
# process that holds its output pipe, and the server and the services it
# keeps alive would hold the lock for ever.
quietly() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

make_prefix() {
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  # A persistent server, and the prefix's services, which live as long as
  # it does. The server exits at once when one runs already.
  if [ ! -f "$prefix/.ready" ]; then
    rm -rf "$prefix"
    mkdir "$prefix"
    quietly "$wine_dir/wineserver" -p || true
    quietly "$wine_dir/wine64" wineboot -i
    quietly "$wine_dir/wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    touch "$prefix/.ready"
  elif quietly "$wine_dir/wineserver" -p; then
    quietly "$wine_dir/wine64" wineboot
  fi
  exec 9>&-
}

case "${1:-}" in
  --start)
    make_prefix
    ;;
  --stop)
    if [ -d "$prefix" ]; then
      quietly "$wine_dir/wineserver" -k || true
      quietly "$wine_dir/wineserver" -w || true
    fi
    rm -rf "$prefix" "$prefix.lock"
    ;;
  "")
    echo "wine.sh: no program given" >&2
    exit 2
    ;;
  *)
    make_prefix
    # The program's output goes through files of our own: a service it
    # starts for the prefix lives on with its output handles, and a pipe of
    # the caller's held by it would never close.
    out=$(mktemp)
    err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    status=0
    "$wine_dir/wine64" "$@" >"$out" 2>"$err" 9>&- || status=$?
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
esac
