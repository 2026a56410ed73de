#!/usr/bin/env bash
# Builds one configuration: scripts/build.sh [normal|asan|tsan|tsan-gui] [target...]; prints the build
# folder. Installs the missing Debian packages first (quick when all are there), and
# configures again whenever the last configure did not finish (a missing package leaves a
# cache behind but no build files). Without targets it builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
[ $# -eq 0 ] || shift
dir="$root/build/$kind"
case "$kind" in
  normal) flags=() ;;
  asan) flags=(-DQUORBELIN_SANITIZE=address -DQUORBELIN_UNIT_TESTS_ONLY=ON) ;;
  tsan) flags=(-DQUORBELIN_SANITIZE=thread -DQUORBELIN_UNIT_TESTS_ONLY=ON) ;;
  tsan-gui) flags=(-DQUORBELIN_SANITIZE=thread) ;;  # the desktop tests' threads, under a sanitizer
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" >&2 || { echo "installing the build's packages failed" >&2; exit 1; }
# Written once a configure has finished; a configure that stops on an error leaves it away.
configured="$dir/.configure-finished"
# Warnings are errors in the project's own builds, also in folders configured before that.
if [ ! -f "$configured" ] || ! grep -q '^QUORBELIN_WERROR:BOOL=ON$' "$dir/CMakeCache.txt"; then
  rm -f "$configured"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBELIN_WERROR=ON "${flags[@]}" >&2
  touch "$configured"
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
echo "$dir"
