#!/usr/bin/env bash
# The program as a user installs and starts it: `cmake --install` into a fresh prefix, started
# from the home folder (which holds a decoy configuration and dictionary that must never be
# read) with fresh XDG folders, but a data folder made before. It loads the shipped
# dictionary and the user's own (packed with the installed dictionary tool into the data
# folder's map-data/), shows its tray icon, switches on, writes the user's autostart entry
# once, and expands a shorthand of each in mousepad, one of its default applications.
# Without its runtime folder it shows the failure dialog and ends with 255.
#   install_e2e.sh BUILD_DIR   (under scripts/test-desktop.sh)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
command -v mousepad >/dev/null || fail "mousepad is not installed (scripts/install-deps.sh)"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
for file in bin/quorbelin bin/quorbelin-map share/quorbelin/quorbelin.conf share/quorbelin/map-data/dictionary.map \
    share/quorbelin/images/logo.png share/applications/quorbelin.desktop \
    share/icons/hicolor/48x48/apps/quorbelin.png share/quorbelin/quorbelin-autostart.desktop; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
desktop-file-validate "$prefix/share/applications/quorbelin.desktop" \
  "$prefix/share/quorbelin/quorbelin-autostart.desktop" || fail "desktop-file-validate"
expect_equal "the launcher runs the installed program" "Exec=$prefix/bin/quorbelin" \
  "$(grep '^Exec=' "$prefix/share/applications/quorbelin.desktop")"
expect_equal "the autostart entry runs --autostart" "Exec=$prefix/bin/quorbelin --autostart" \
  "$(grep '^Exec=' "$prefix/share/quorbelin/quorbelin-autostart.desktop")"
for entry in share/applications/quorbelin.desktop share/quorbelin/quorbelin-autostart.desktop; do
  expect_equal "$entry is skipped once the program is gone" "TryExec=$prefix/bin/quorbelin" \
    "$(grep '^TryExec=' "$prefix/$entry")"
done

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CONFIG_DIRS=$work/etc-xdg  # no system-wide entry from a package on this machine
mkdir -p "$HOME/map-data" "$XDG_CONFIG_DIRS"
# The data folder is there already, as a build's program (scripts/run.sh) leaves it: the
# installed program still offers its autostart entry on its first start.
mkdir -p "$XDG_DATA_HOME/Quorbelin"
# Decoys in the working folder: an unreadable dictionary and a configuration with a wrong key.
echo "not a data map" >"$HOME/map-data/decoy.map"
echo "data_map_key_text = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" >"$HOME/quorbelin.conf"
# The user's own shorthand, packed as the README says: the installed tool takes the key of the
# program beside it.
mkdir -p "$HOME/words"
echo '" qbw" = " my own words"' >"$HOME/words/mine.txt"
(cd "$HOME/words" && "$prefix/bin/quorbelin-map" pack \
  -o "$XDG_DATA_HOME/Quorbelin/map-data/mine.map" mine.txt) >"$work/pack.log" 2>&1 ||
  { cat "$work/pack.log" >&2; fail "the installed tool did not pack the user's dictionary"; }
cd "$HOME"

note=$work/note.txt
: >"$note"
mousepad --disable-server "$note" >"$work/mousepad.log" 2>&1 &
background+=("$!")
wait_for "the mousepad window" sh -c "xdotool search --onlyvisible --name 'note.txt' | grep -q ."
editor_window=$(xdotool search --onlyvisible --name 'note.txt' | head -1)

"$prefix/bin/quorbelin" --debug >"$work/quorbelin.log" 2>&1 &
program=$!
background+=("$program")
wait_for "the program to switch on" grep -qx "Quorbelin Activated" "$work/quorbelin.log" ||
  { cat "$work/quorbelin.log" >&2; exit 1; }
grep -qx "Datamap Name: dictionary.map" "$work/quorbelin.log" || fail "the shipped dictionary was not loaded"
grep -qx "Datamap Name: mine.map" "$work/quorbelin.log" || fail "the user's dictionary was not loaded"
grep -q "decoy" "$work/quorbelin.log" && fail "the working folder's dictionary was read"
wait_for "the tray icon" tray_icon
echo "ok: started from the home folder: shipped and own dictionary, tray icon, switched on"

entry=$XDG_CONFIG_HOME/autostart/quorbelin.desktop
[ -f "$entry" ] || fail "no autostart entry in $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
expect_equal "the user's autostart entry" "Exec=$prefix/bin/quorbelin --autostart" "$(grep '^Exec=' "$entry")"

database=$XDG_DATA_HOME/Quorbelin/db/application.v2.4.db
expect_equal "mousepad is a default application" "mousepad|Mousepad|true" \
  "$(sqlite3 "$database" "SELECT name, label, active FROM softwares_list WHERE name = 'mousepad'")"

activate "$editor_window"
sleep 0.5  # the window sensor looks every 200 ms
type_text 40 "see btw and qbw now"
xdotool key ctrl+s
wait_for "mousepad to save" grep -q . "$note"
expect_equal "mousepad's text" "see by the way and my own words now" "$(cat "$note")"

kill "$program"
wait "$program" 2>/dev/null || true
# Deleted by the user: a later start leaves it deleted, and --autostart with the setting off
# ends at once.
rm "$entry"
sqlite3 "$database" "UPDATE settings SET active = 0 WHERE name = 'auto_start_up'"
status=0
timeout 20 "$prefix/bin/quorbelin" --autostart --debug >"$work/autostart.log" 2>&1 || status=$?
expect_equal "--autostart with Auto Start-Up off" 0 "$status"
grep -qx "Autostart disabled" "$work/autostart.log" || fail "no \"Autostart disabled\" line"
[ -e "$entry" ] && fail "the autostart entry came back"

# Without its runtime folder: the failure dialog, a debug line naming the folder, exit 255.
mv "$prefix/share/quorbelin" "$prefix/share/quorbelin.away"
"$prefix/bin/quorbelin" --debug >"$work/missing.log" 2>&1 &
program=$!
background+=("$program")
wait_for "the failure dialog" has_window "Oops, Error!"
grep -qx "Runtime folder not found: $prefix/share/quorbelin" "$work/missing.log" ||
  { cat "$work/missing.log" >&2; fail "no debug line naming the runtime folder"; }
grep -qx "Error happened: Error loading data map: Data map directory accessing error!" "$work/missing.log" ||
  fail "the start did not fail at the data map"
activate "$(window_named "Oops, Error!")"
xdotool key Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$program" || status=$?
expect_equal "exit code without the runtime folder" 255 "$status"
