#!/usr/bin/env bash
# Sets up, checks the sources are formatted (scripts/format.sh), builds with
# warnings as errors and runs every test, headless: window tests start their
# own Xvfb. Then builds the libraries and their tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/) and runs them, where any
# report fails the test that caused it, and fuzzes every parser of outside
# bytes (the map loader, the PNG loads, import's map reader, the view's
# socket messages) for a short while each (build-fuzz/; scripts/fuzz.sh runs them
# longer). At the end it prints each pass with its wall time.
#   scripts/test.sh [PASS...]   only the passes named, in the order given:
#   setup format build test asan asan-test fuzz windows
# The windows pass (not in the default run yet) cross-builds the Windows
# programs, their packages and tests (scripts/windows.sh, build-windows/)
# and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

all_passes=(setup format build test asan asan-test fuzz windows)
default_passes=(setup format build test asan asan-test fuzz)

pass_setup() { scripts/setup.sh; }
pass_format() { scripts/format.sh --check; }
pass_build() { scripts/build.sh -DSTAGEVIEW_WERROR=ON; }
pass_test() { run_ctest build; }
pass_asan() {
  BUILD_DIR=build-asan scripts/build.sh -DSTAGEVIEW_SANITIZE=ON -DSTAGEVIEW_WERROR=ON
}
pass_asan_test() {
  ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_ctest build-asan
}
pass_fuzz() { scripts/fuzz.sh 10; }
pass_windows() {
  scripts/windows.sh
  cmake --build build-windows -j"$(nproc)"
  run_ctest build-windows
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
failed=""
report() {
  local i total=0 passed=0 failures=0 skipped=0 n
  echo
  echo "test.sh: wall time of each pass"
  for i in "${!names[@]}"; do
    printf '  %-11s %5d s\n' "${names[$i]}" "${seconds[$i]}"
    total=$((total + seconds[i]))
  done
  printf '  %-11s %5d s\n' total "$total"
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
[ ${#passes[@]} -gt 0 ] || passes=("${default_passes[@]}")
for pass in "${passes[@]}"; do
  if ! [[ " ${all_passes[*]} " == *" $pass "* ]]; then
    echo "test.sh: no pass named '$pass'; the passes are: ${all_passes[*]}" >&2
    exit 2
  fi
done
trap report EXIT
for pass in "${passes[@]}"; do
  echo "test.sh: $pass" >&2
  start=$(date +%s)
  status=0
  "pass_${pass//-/_}" || status=$?
  names+=("$pass")
  seconds+=($(($(date +%s) - start)))
  if [ "$status" -ne 0 ]; then
    failed=$pass
    exit "$status"
  fi
done
