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
# With --keyboard first (`run --keyboard -- ...`, `shell --keyboard`), the desktop runs in a
# nested Xnest whose window ($QUORBELIN_KEYBOARD_WINDOW) has the focus on the outer Xvfb:
# keys typed with xdotool on the outer display ($QUORBELIN_KEYBOARD_DISPLAY) reach the
# desktop from Xnest's keyboard device, as a physical keyboard's do: a slave keyboard that
# no grab of the desktop's server holds back and that a device grab takes. (Xephyr's would
# do too, but its server dies when a grab of it ends.) Keys typed with xdotool on $DISPLAY
# itself come from a client through XTest.
set -euo pipefail
usage() { echo "usage: $0 run [--keyboard] -- COMMAND... | $0 shell [--keyboard]" >&2; exit 2; }
mode=${1:-}
keyboard=
[ "${2:-}" = --keyboard ] && { keyboard=1; set -- "$1" "${@:3}"; }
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

# start_server SERVER ARGS...: starts an X server on a display it picks; sets `display`.
servers=()
fifo=$(mktemp -u)
# The accessibility bus that a GTK application starts on the desktop leaves its folder there
# once the desktop ends; one that was not there before goes with it.
at_spi=${XDG_RUNTIME_DIR:-$HOME/.cache}/at-spi
[ -e "$at_spi" ] && at_spi=
trap 'for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
      wait 2>/dev/null || true; rm -f "$fifo"
      [ -z "$at_spi" ] || rmdir "$at_spi" 2>/dev/null || true' EXIT
start_server() {
  mkfifo "$fifo"
  "$@" -displayfd 3 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  servers+=($!)
  read -r display <"$fifo"
  rm -f "$fifo"
}
start_server Xvfb -screen 0 1280x1024x24
export DISPLAY=":$display"
if [ -n "$keyboard" ]; then
  export QUORBELIN_KEYBOARD_DISPLAY=$DISPLAY
  start_server Xnest -geometry 1200x760+0+0 -name quorbelin-keyboard
  export DISPLAY=":$display"
  # The outer display has no window manager: the Xnest window gets the focus for good.
  for _ in $(seq 100); do
    window=$(DISPLAY=$QUORBELIN_KEYBOARD_DISPLAY xdotool search --name '^quorbelin-keyboard$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  export QUORBELIN_KEYBOARD_WINDOW=$window
  DISPLAY=$QUORBELIN_KEYBOARD_DISPLAY xdotool windowfocus --sync "$window"
fi
# The desktop's own X server (Xnest's with --keyboard), for tests of the program outliving it.
export QUORBELIN_DESKTOP_SERVER_PID=${servers[-1]}
[ "$mode" = shell ] && echo "test desktop on DISPLAY=$DISPLAY; leave the shell to stop it" >&2
dbus-run-session -- "$0" --inside "$@"
