#!/usr/bin/env bash
# The program on the desktop as a user starts it (no --dev, a fresh $XDG_DATA_HOME): splash,
# the icon in jwm's tray, the notifications in dunst's history, the tray menu's Active,
# Settings, About and Close entries, and a clean exit. Screenshots go to SHOTS.
#   desktop_e2e.sh QUORBELIN RUNTIME_DIR SHOTS   (under scripts/test-desktop.sh)
set -euo pipefail
quorbelin=$1 runtime=$2 shots=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
mkdir -p "$shots"
rm -f "$shots"/desktop-*.png

# shot NAME [WINDOW]: a picture of the window (the whole screen without one).
shot() { import -window "${2:-root}" "$shots/desktop-$1.png"; }
# history_has TITLE: whether dunst has shown a notification with that title.
history_has() { dunstctl history | grep -qF "\"$1\""; }
shown_or_history_has() {
  # A notification still on screen is not in the history yet; closing it moves it there.
  dunstctl close-all >/dev/null 2>&1 || true
  history_has "$1"
}
# The splash has no name: it is the one borderless top-level window of its size.
splash_up() { xwininfo -root -tree | grep -q ' 720x344+'; }

tooltip_of_icon() { xprop -id "$(tray_icon)" WM_NAME >/dev/null; }

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME"
(cd "$runtime" && exec "$quorbelin" >"$work/quorbelin.log" 2>&1) &
program=$!

# The splash stays only while the start-up loads; with the small test dictionary that can be
# shorter than one look, so it is photographed when caught and never waited for.
for _ in $(seq 40); do
  if splash_up; then shot splash; echo "ok: splash seen"; break; fi
  sleep 0.05
done
wait_for "the tray icon" tray_icon || { xwininfo -root -tree | grep -i quorbelin >&2; exit 1; }
icon=$(tray_icon)
wait_for "\"Quorbelin: Activated\" in dunst's history" shown_or_history_has "Quorbelin: Activated"
echo "ok: tray icon $icon, activated notice"
eval "$(xdotool getwindowgeometry --shell "$icon")"
# tray_shot NAME: the tray along the screen's foot, and the icon alone, enlarged.
tray_shot() {
  import -window root -crop "1280x$((HEIGHT + 12))+0+$((Y - 6))" "$shots/desktop-tray-$1.png"
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" png:- | convert - -scale 400% "$shots/desktop-icon-$1.png"
}
tray_shot active

open_menu
shot menu
choose 1
wait_for "\"Quorbelin: Inactive\" in dunst's history" shown_or_history_has "Quorbelin: Inactive"
sleep 0.3  # the icon's new picture is drawn on its next expose
tray_shot inactive
[ "$(compare -metric AE "$shots/desktop-icon-active.png" "$shots/desktop-icon-inactive.png" null: 2>&1 || true)" != 0 ] ||
  fail "the icon did not change when switched off"
echo "ok: switched off"
open_menu
choose 1
wait_for "the second \"Quorbelin: Activated\"" sh -c "[ \$(dunstctl history | grep -cF '\"Quorbelin: Activated\"') -ge 2 ] || { dunstctl close-all; false; }"
echo "ok: switched on again"

open_menu
choose 2
wait_for "the main window" sh -c "xdotool search --onlyvisible --name '^Quorbelin .*Patent Pending' | grep -q ."
main_window=$(xdotool search --onlyvisible --name '^Quorbelin .*Patent Pending' | head -1)
sleep 0.3
shot main-window "$main_window"
echo "ok: settings opened the main window"

open_menu
choose 4
wait_for "the About window" has_window "Quorbelin \\| About"
sleep 0.3
shot about "$(window_named 'Quorbelin \| About')"
echo "ok: about opened the About window"

open_menu
choose 5
wait_for "the close question" has_window "Close Quorbelin"
confirm=$(window_named "Close Quorbelin")
sleep 0.3
shot close-question "$confirm"
activate "$confirm"
xdotool key Return
status=0
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && { kill "$program"; fail "the program did not end after Close, Yes"; }
wait "$program" || status=$?
expect_equal "exit code after Close, Yes" 0 "$status"
