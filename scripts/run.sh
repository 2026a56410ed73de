#!/usr/bin/env bash
# Builds Quorbelin when needed and runs it from its runtime folder (quorbelin.conf,
# map-data/ and images/ beside it). Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build.sh" normal)
cd "$dir/run"
exec "$dir/src/quorbelin" "$@"
