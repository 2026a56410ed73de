#!/usr/bin/env bash
# A throw-away test desktop on a display it picks itself: Xvfb, a D-Bus session, jwm (a
# window manager with a system tray, which sets _NET_ACTIVE_WINDOW) and dunst (the
# notification service, which keeps a history for `dunstctl history`).
#   scripts/test-desktop.sh run -- COMMAND...  runs COMMAND on it and stops it afterwards;
#                                              the exit status is COMMAND's.
#   scripts/test-desktop.sh shell              starts it for trying the program by hand
#                                              (watch it with a VNC viewer or xwd) and
#                                              opens a shell on it; leaving the shell
#                                              stops the desktop.
set -euo pipefail
usage() { echo "usage: $0 run -- COMMAND... | $0 shell" >&2; exit 2; }
mode=${1:-}
case "$mode" in
  run) [ "${2:-}" = -- ] && [ $# -ge 3 ] || usage; shift 2 ;;
  shell) shift; set -- "${SHELL:-bash}" ;;
  --inside) ;;  # internal: the part that runs inside the D-Bus session
  *) usage ;;
esac

# Inside the D-Bus session: the window manager and the notification service, then COMMAND.
if [ "$mode" = --inside ]; then
  shift
  work=$(mktemp -d)
  pids=()
  cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
              wait 2>/dev/null || true; rm -rf "$work"; } 2>/dev/null  # no job-status noise
  trap cleanup EXIT
  cat >"$work/jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="28" autohide="off"><TrayButton label="Q">root:1</TrayButton><TaskList/><Dock/></Tray>
  <FocusModel>click</FocusModel>
</JWM>
JWM
  jwm -f "$work/jwmrc" >"$work/jwm.log" 2>&1 &
  pids+=($!)
  dunst >"$work/dunst.log" 2>&1 &
  pids+=($!)
  # Ready when jwm owns the tray selection and dunst owns the notification name.
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window &&
       dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
         grep -q true; then
      break
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  exit "$status"
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
[ "$mode" = shell ] && echo "test desktop on DISPLAY=$DISPLAY; leave the shell to stop it" >&2
dbus-run-session -- "$0" --inside "$@"
