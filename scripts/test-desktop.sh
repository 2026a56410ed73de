#!/usr/bin/env bash
# A throw-away test desktop: Xvfb on a free display with a D-Bus session.
#   scripts/test-desktop.sh run -- COMMAND...   runs COMMAND on it and stops it afterwards.
set -euo pipefail
[ "${1:-}" = run ] && [ "${2:-}" = -- ] || { echo "usage: $0 run -- COMMAND..." >&2; exit 2; }
shift 2
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display"
dbus-run-session -- "$@"
