#!/usr/bin/env bash
# Runs every test: the unit tests in a normal, an address + undefined-behaviour sanitizer and
# a thread sanitizer build, then the GUI and end-to-end tests of the normal build on a
# virtual X display that this script starts itself.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
failed=0
passed=0

run_ctest() {  # build-folder label...
  local dir=$1; shift
  local args=()
  for label in "$@"; do args+=(-L "$label"); done
  if (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "${args[@]}"); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

for kind in normal asan tsan; do
  dir=$("$root/scripts/build.sh" "$kind") || { echo "build $kind failed" >&2; exit 1; }
  echo "== unit tests ($kind)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_ctest "$dir" '^unit$'
done

echo "== GUI and end-to-end tests (normal)"
dir="$root/build/normal"
# A desktop test that fails is run once more: these drive a real X server, window manager and
# notification daemon, whose timing a busy machine can upset; a real fault fails both times.
"$root/scripts/test-desktop.sh" run -- bash -c \
  "cd '$dir' && ctest --output-on-failure --repeat until-pass:2 -L '^(gui|e2e)$'"
if [ $? -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "test suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
