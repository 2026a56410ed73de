#!/usr/bin/env bash
# Builds one configuration: scripts/build.sh [normal|asan|tsan]; prints the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
dir="$root/build/$kind"
case "$kind" in
  normal) flags=() ;;
  asan) flags=(-DQUORBELIN_SANITIZE=address -DQUORBELIN_UNIT_TESTS_ONLY=ON) ;;
  tsan) flags=(-DQUORBELIN_SANITIZE=thread -DQUORBELIN_UNIT_TESTS_ONLY=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBELIN_WERROR=ON "${flags[@]}" >&2
fi
# Warnings are errors in the project's own builds, also in folders configured before that.
grep -q '^QUORBELIN_WERROR:BOOL=ON$' "$dir/CMakeCache.txt" ||
  cmake -S "$root" -B "$dir" -DQUORBELIN_WERROR=ON >&2
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
