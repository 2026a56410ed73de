#!/usr/bin/env bash
# Pictures of every window and panel: runs the GUI tests on the test desktop, whose own
# window manager gives the windows their title bars, and saves the screen at the moments the
# tests mark. Ends with a summary (the pictures made, the tests that failed) whatever the
# tests did; the exit status says whether they all passed.
# Usage: scripts/screenshots.sh [folder]  (default build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
build=$("$root/scripts/build.sh" normal)
rm -f "$out"/*.png
export QUORBELIN_SCREENSHOT_DIR="$out"
status=0
# A test that fails is run once more, as in the full test run: a busy machine can upset the
# timing of a real X server and window manager.
"$root/scripts/test-desktop.sh" run -- bash -c \
  'cd "$1" && ctest -L "^gui$" --output-on-failure --repeat until-pass:2' _ "$build" \
  2>&1 | tee "$out/tests.log" || status=$?
echo
echo "== $(find "$out" -maxdepth 1 -name '*.png' | wc -l) pictures in $out"
if [ "$status" -ne 0 ]; then
  echo "Failed tests (their pictures may be missing; output in $out/tests.log):"
  sed -n '/The following tests FAILED:/,$p' "$out/tests.log" | tail -n +2 | grep -E '^\s+[0-9]+ - ' || true
fi
exit "$status"
