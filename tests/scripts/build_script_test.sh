#!/usr/bin/env bash
# scripts/build.sh on a stand-in project of its own: it installs the missing packages before
# each build, a configure that failed (a package was missing) is run again once the package
# is there instead of leaving a cache without build files, a finished configure is not run
# again, and the targets given are all that is built.
#   build_script_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

mkdir -p "$work/scripts"
cp "$source_dir/scripts/build.sh" "$work/scripts/build.sh"
cat >"$work/scripts/install-deps.sh" <<'STUB'
#!/usr/bin/env bash
echo installed >>"$(dirname "$0")/../deps.log"
STUB
chmod +x "$work/scripts/install-deps.sh"
cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(stand_in NONE)
option(QUORBELIN_WERROR "" OFF)
if(EXISTS ${CMAKE_SOURCE_DIR}/package-missing)
  message(FATAL_ERROR "Could NOT find CURL")
endif()
add_custom_target(program ALL COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/program)
add_custom_target(tests ALL COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/tests)
PROJECT
build() { "$work/scripts/build.sh" normal "$@" 2>"$work/stderr"; }
dir=$work/build/normal
configures() { grep -c -- '-- Configuring done' "$work/stderr"; }

touch "$work/package-missing"
build && fail "the build went on past a failed configure"
grep -q "Could NOT find CURL" "$work/stderr" || fail "no configure error: $(cat "$work/stderr")"
[ -f "$dir/CMakeCache.txt" ] || fail "the failed configure left no cache (nothing to check)"
ok "a missing package stops the build"

rm "$work/package-missing"  # the package is installed now
out=$(build) || fail "the build after the package came: $(cat "$work/stderr")"
[ "$out" = "$dir" ] || fail "printed $out, not the build folder"
[ "$(configures)" = 1 ] || fail "the failed configure was not run again: $(cat "$work/stderr")"
[ -f "$dir/program" ] && [ -f "$dir/tests" ] || fail "not everything was built"
ok "the next build configures again and builds everything"

rm "$dir/program" "$dir/tests"
build program >/dev/null || fail "the build of one target: $(cat "$work/stderr")"
[ "$(configures)" = 0 ] || fail "a finished configure was run again"
[ -f "$dir/program" ] && [ ! -f "$dir/tests" ] || fail "the targets given were not all that was built"
ok "a later build does not configure and builds only the targets given"

sed -i 's/^QUORBELIN_WERROR:BOOL=ON$/QUORBELIN_WERROR:BOOL=OFF/' "$dir/CMakeCache.txt"
build program >/dev/null || fail "the build of a folder without warnings as errors"
grep -qx 'QUORBELIN_WERROR:BOOL=ON' "$dir/CMakeCache.txt" || fail "warnings are not errors again"
ok "a folder configured without warnings as errors gets them"

[ "$(wc -l <"$work/deps.log")" = 4 ] || fail "the packages were not checked before each build"
ok "every build checks the packages first"
