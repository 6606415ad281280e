#!/usr/bin/env bash
# Formats the C++ sources in place with clang-format 14 and .clang-format.
# With --check, changes nothing: names the files that are not formatted and
# fails if there are any (scripts/test.sh runs this).
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || { echo "format: $format is missing: run scripts/setup.sh" >&2; exit 1; }

# Tracked and new files alike, never the build folders git ignores.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -u)

if [ "${1:-}" != "--check" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 16 "$format" -i
  exit 0
fi

# clang-format names each unformatted file in lines "file:line:col: error: ...".
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 16 "$format" --dry-run --Werror 2>&1) || status=$?
mapfile -t unformatted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ "$status" -ne 0 ] && [ ${#unformatted[@]} -eq 0 ]; then
  echo "$report" >&2
  echo "format: $format failed" >&2
  exit 1
fi
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "format: ${#unformatted[@]} files are not formatted as .clang-format says:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "format: run scripts/format.sh to format them" >&2
  exit 1
fi
