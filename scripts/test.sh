#!/usr/bin/env bash
# Runs every test: the unit tests in a normal, an address + undefined-behaviour sanitizer and
# a thread sanitizer build, then the GUI and end-to-end tests of the normal build and the
# desktop key tests of a thread sanitizer build on a virtual X display that this script starts.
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
desktop_ctest() { "$root/scripts/test-desktop.sh" run -- bash -c "cd '$dir' && ctest --output-on-failure $*"; }
# ctest's list of the tests that failed in its last run that failed any, one name a line.
last_failed() { sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort; }
# A desktop test that fails is run once more, on a fresh desktop: these drive a real X server,
# window manager and notification daemon, whose timing a busy machine can upset. A test that
# passes only then is named in the summary, for a look: a lost key is a fault, not timing.
retried=()
if desktop_ctest "-L '^(gui|e2e)$'"; then
  passed=$((passed + 1))
else
  first=$(last_failed)
  # ctest leaves the list as it was when every test passes.
  if desktop_ctest --rerun-failed; then
    passed=$((passed + 1)) still=
  else
    failed=$((failed + 1)) still=$(last_failed)
  fi
  mapfile -t retried < <(comm -23 <(printf '%s\n' "$first") <(printf '%s\n' "$still"))
fi

# The key handling's threads, the hook's and the sender's on a real X server, down to the
# process's exit.
echo "== desktop key tests (thread sanitizer)"
tsan_tests=(gui_x11_key_handling_test gui_x11_input_test gui_x11_hook_link_test)
tsan_dir=$("$root/scripts/build.sh" tsan-gui "${tsan_tests[@]}") ||
  { echo "build tsan-gui failed" >&2; exit 1; }
for test in "${tsan_tests[@]}"; do
  if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     "$root/scripts/test-desktop.sh" run -- "$tsan_dir/tests/$test"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done

echo "desktop tests that passed only on their second run: ${retried[*]:-none}"
echo "test suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
