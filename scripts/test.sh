#!/usr/bin/env bash
# Sets up, checks the sources are formatted (scripts/format.sh), builds with
# warnings as errors and runs every test, headless: window tests start their
# own Xvfb. Then builds the libraries and their tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/) and runs them, where any
# report fails the test that caused it, and fuzzes every parser of outside
# bytes (the map loader, the PNG loads, import's map reader, the view's
# socket messages) for a short while each in that build (scripts/fuzz.sh
# runs them longer). At the end it prints each pass with its wall time.
#   scripts/test.sh [PASS...]   only the passes named, in the order given:
#   setup format build test asan asan-test fuzz windows
# The windows pass cross-builds the Windows programs, their packages and
# tests (scripts/windows.sh, build-windows/) and runs the tests under Wine.
# When other passes come before it, that build starts once setup is done,
# beside them, on the CPU time they leave idle.
set -euo pipefail
cd "$(dirname "$0")/.."

all_passes=(setup format build test asan asan-test fuzz windows)

pass_setup() { scripts/setup.sh; }
pass_format() { scripts/format.sh --check; }
pass_build() { scripts/build.sh -DSTAGEVIEW_WERROR=ON; }
pass_test() { run_ctest build; }
# One clang build serves the sanitizers and the fuzzer: its libraries carry
# both, in 0.7x the CPU time of a g++ sanitizer build and a fuzz build apart.
# A build folder made by another compiler starts again.
pass_asan() {
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  CC=clang CXX=clang++ BUILD_DIR=build-asan scripts/build.sh -DSTAGEVIEW_SANITIZE=ON -DSTAGEVIEW_FUZZ=ON \
    -DSTAGEVIEW_WERROR=ON
}
pass_asan_test() {
  ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest build-asan
}
pass_fuzz() { FUZZ_BUILD_DIR=build-asan scripts/fuzz.sh 10; }
build_windows() {
  scripts/windows.sh && cmake --build build-windows -j"$(nproc)"
}
pass_windows() {
  if [ -n "$windows_build" ]; then
    finish_windows_build
  else
    build_windows
  fi
  run_ctest build-windows
}

# The Windows build beside the other passes: scheduled only on CPU time
# nobody else wants (SCHED_IDLE), so the Linux builds keep both cores and
# the tests that wait on their own processes are never made to wait on it.
# Its own session, so that an early exit stops the whole of it. Where the
# kernel groups each session's processes and shares the CPU out between the
# groups first (autogroup), that session's group gets the least share
# (nice 19): otherwise the group would take a core's worth whatever its
# processes' class, as it did, measured, beside the Linux build.
windows_build=""
windows_started=""
windows_log=build-windows/prepare.log
windows_group_nice() { echo "$1" >"/proc/$2/autogroup" 2>/dev/null || true; }
start_windows_build() {
  echo "test.sh: building for Windows beside the other passes (log: $windows_log)" >&2
  mkdir -p build-windows
  setsid --wait chrt --idle 0 bash -c \
    "$(declare -f windows_group_nice build_windows); windows_group_nice 19 \$\$; build_windows" \
    >"$windows_log" 2>&1 &
  windows_build=$!
  windows_started=$(date +%s)
}
finish_windows_build() {
  local status=0 waited=$(date +%s) pid
  # Waited on, it is this command's work: ordinary scheduling again, for
  # each process running and, through them, the ones they start.
  windows_group_nice 0 "$windows_build"
  for pid in $(ps -o pid= -s "$windows_build"); do
    chrt --other --all-tasks --pid 0 "$pid" 2>/dev/null || true
  done
  wait "$windows_build" || status=$?
  windows_build=""
  echo "test.sh: the Windows build beside the other passes, started $((waited - windows_started)) s" \
    "before this pass, was waited on for $(($(date +%s) - waited)) s" >&2
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$windows_log" >&2
    echo "test.sh: the Windows build failed; its log is $windows_log" >&2
    return "$status"
  fi
}
stop_windows_build() {
  [ -n "$windows_build" ] || return 0
  kill -- -"$windows_build" 2>/dev/null || true
  wait "$windows_build" 2>/dev/null || true
}

# ctest's summary lines of every run so far, for the closing count.
summaries=()
# One test a core: two a core took the e2e label 0.77x the wall time, but
# the watch and wake-up tests then raced their own processes.
# run_ctest BUILD_DIR [CTEST_OPTIONS...]
run_ctest() {
  local dir=$1 log="$1/ctest.log"
  shift
  local status=0
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@") 2>&1 | tee "$log" || status=$?
  summaries+=("$log")
  return "$status"
}

names=()
seconds=()
cpu=()
# CPU seconds (user and system) of every process this script has waited on;
# a pass's share is the difference. The Windows build beside the passes
# counts in the pass during which it ends.
children_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$$/stat"; }
failed=""
report() {
  local i total=0 total_cpu=0 passed=0 failures=0 skipped=0 n
  echo
  echo "test.sh: wall time and CPU time of each pass"
  for i in "${!names[@]}"; do
    printf '  %-11s %5d s  %6d CPU s\n' "${names[$i]}" "${seconds[$i]}" "${cpu[$i]}"
    total=$((total + seconds[i]))
    total_cpu=$((total_cpu + cpu[i]))
  done
  printf '  %-11s %5d s  %6d CPU s\n' total "$total" "$total_cpu"
  [ -n "$failed" ] && echo "test.sh: the $failed pass failed"
  for log in "${summaries[@]}"; do
    n=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log")
    [ -n "$n" ] || continue
    failures=$((failures + ${n% *}))
    passed=$((passed + ${n#* } - ${n% *}))
    skipped=$((skipped + $(grep -c ' (Skipped)$' "$log" || true)))
  done
  # Skipped tests count as passed in ctest's own summary.
  [ "${#summaries[@]}" -eq 0 ] || echo "tests: $((passed - skipped)) passed, $failures failed, $skipped skipped"
}
passes=("$@")
[ ${#passes[@]} -gt 0 ] || passes=("${all_passes[@]}")
for pass in "${passes[@]}"; do
  if ! [[ " ${all_passes[*]} " == *" $pass "* ]]; then
    echo "test.sh: no pass named '$pass'; the passes are: ${all_passes[*]}" >&2
    exit 2
  fi
done
trap 'stop_windows_build; report' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for pass in "${passes[@]}"; do
  if [ -z "$windows_started" ] && [ "$pass" != setup ] && [ "$pass" != windows ] &&
    [[ " ${passes[*]} " == *" windows "* ]]; then
    start_windows_build
  fi
  echo "test.sh: $pass" >&2
  start=$(date +%s)
  start_cpu=$(children_cpu)
  status=0
  "pass_${pass//-/_}" || status=$?
  names+=("$pass")
  seconds+=($(($(date +%s) - start)))
  cpu+=($(($(children_cpu) - start_cpu)))
  if [ "$status" -ne 0 ]; then
    failed=$pass
    exit "$status"
  fi
done
