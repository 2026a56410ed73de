#!/usr/bin/env bash
# The X server dies while a window of the program is open: the tray menu, the About window or
# a dialog (Close's question). Each time the program must end once, with exit code 1: not a
# signal (a crash, a core), and not a hang. Each try runs on a desktop of its own, whose
# server it kills.
#   x_server_death_e2e.sh QUORBELIN RUNTIME_DIR [TRIES [CASE...]]   (CASE: menu about dialog)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# One try, inside its own desktop: x_server_death_e2e.sh --try CASE QUORBELIN RUNTIME_DIR.
if [ "${1:-}" = --try ]; then
  case=$2 quorbelin=$3 runtime=$4
  source "$here/e2e_lib.sh"
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_DATA_HOME"
  (cd "$runtime" && exec "$quorbelin" --debug >"$work/quorbelin.log" 2>&1) &
  program=$!
  background+=("$program")
  # A desktop too slow to show the window ends the try with 2: it tried nothing.
  setup_failed() { tail -n 5 "$work/quorbelin.log" >&2; exit 2; }
  wait_for "the tray icon" tray_icon || setup_failed
  wait_for "the program to switch on" grep -q "Running Window Sensor" "$work/quorbelin.log" ||
    setup_failed
  open_menu || setup_failed
  case "$case" in
    menu) ;;
    about) choose 4 && wait_for "the About window" has_window "Quorbelin \\| About" || setup_failed ;;
    dialog) choose 5 && wait_for "the close question" has_window "Close Quorbelin" || setup_failed ;;
  esac
  kill -KILL "$QUORBELIN_DESKTOP_SERVER_PID"
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    kill -KILL "$program"
    echo "exit: none (still running 10 s after the server's death)"
    exit 1
  fi
  status=0
  wait "$program" || status=$?
  echo "exit: $status"
  [ "$status" = 1 ] || { tail -n 5 "$work/quorbelin.log" >&2; exit 1; }
  exit 0
fi

quorbelin=$(realpath "$1") runtime=$(realpath "$2") tries=${3:-3}
shift $(($# < 3 ? $# : 3))
[ $# -gt 0 ] || set -- menu about dialog
failures=0
for case in "$@"; do
  ended=0
  for try in $(seq "$tries"); do
    for _ in 1 2 3; do
      status=0
      result=$("$here/../../scripts/test-desktop.sh" run -- "$0" --try "$case" "$quorbelin" "$runtime" 2>&1) ||
        status=$?
      [ "$status" = 2 ] || break
      printf 'note: the %s did not open (try %d), tried again:\n%s\n' "$case" "$try" "$result" >&2
    done
    if [ "$status" = 0 ]; then
      ended=$((ended + 1))
    else
      failures=$((failures + 1))
      printf 'FAIL: the server killed with the %s open (try %d):\n%s\n' "$case" "$try" "$result" >&2
    fi
  done
  echo "the server killed with the $case open: exit code 1 in $ended of $tries tries"
done
[ "$failures" -eq 0 ] || { echo "FAIL: $failures tries did not end in exit code 1" >&2; exit 1; }
