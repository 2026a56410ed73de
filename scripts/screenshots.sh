#!/usr/bin/env bash
# Pictures of every window and panel: runs the GUI tests on a test desktop with a window
# manager (so windows have their title bars) and saves the screen at the moments the tests
# mark. Usage: scripts/screenshots.sh [folder]  (default build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
build=$("$root/scripts/build.sh" normal)
export QUORBELIN_SCREENSHOT_DIR="$out"
"$root/scripts/test-desktop.sh" run -- bash -c '
  jwm >/dev/null 2>&1 &
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  cd "$1" && ctest -L gui --output-on-failure' _ "$build"
echo "Screenshots in $out"
