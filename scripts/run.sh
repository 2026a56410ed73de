#!/usr/bin/env bash
# Builds Quorbelin when needed and runs the build's program, which takes its configuration,
# pictures and dictionary from the build's run/ folder. Arguments go to the program. Only
# what the program needs is built: the program, the dictionary tool that packs its dictionary
# and the run/ folder (scripts/test.sh builds the tests and benchmarks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build.sh" normal quorbelin quorbelin-map quorbelin_runtime)
exec "$dir/src/quorbelin" "$@"
