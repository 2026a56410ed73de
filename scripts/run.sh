#!/usr/bin/env bash
# Builds Quorbelin when needed and runs the build's program, which takes its configuration,
# pictures and dictionary from the build's run/ folder. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$root/scripts/build.sh" normal)
exec "$dir/src/quorbelin" "$@"
