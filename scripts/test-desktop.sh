#!/usr/bin/env bash
# A throw-away test desktop: Xvfb on a display it picks itself, with a D-Bus session.
#   scripts/test-desktop.sh run -- COMMAND...   runs COMMAND on it and stops it afterwards.
set -euo pipefail
[ "${1:-}" = run ] && [ "${2:-}" = -- ] || { echo "usage: $0 run -- COMMAND..." >&2; exit 2; }
shift 2
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
dbus-run-session -- "$@"
