#!/usr/bin/env bash
# The real program's start on the test desktop: a normal start switches on with its
# notification; --autostart with the log-on setting off ends at once; a start that cannot load
# its settings shows the error dialog and, once it is closed, ends with exit code 255 (-1); one
# in a working folder others may write is refused at its lock file with exit code 1.
# Every wait is bounded, so that a fault fails its check instead of stalling the run.
set -u
program=$(realpath "$1")
runtime=$(realpath "$(dirname "$program")/../run")
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# Waits up to 10 s (by the clock, however slow the command) for the command to succeed.
wait_for() {
  local deadline=$((SECONDS + 10))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}
printed() { grep -qx "$2" "$1"; }
gone() { ! kill -0 "$pid" 2>/dev/null; }
# Sets status to the program's exit status once it has ended within 10 s, or to "still
# running" after killing it, so that no wait outlasts its check.
await_exit() {
  if wait_for gone; then
    wait "$pid"
    status=$?
  else
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status="still running"
  fi
  pid=
}

mkdir "$work/good" "$work/bad"
cp -r "$runtime/images" "$runtime/map-data" "$runtime/quorbelin.conf" "$work/good/"
mkdir "$work/good/db"
cp -r "$runtime/images" "$runtime/map-data" "$runtime/quorbelin.conf" "$work/bad/"

cd "$work/good"
"$program" --dev --debug >out 2>err </dev/null &
pid=$!
check "a normal start switches on" wait_for printed out "Quorbelin Activated"
check "after it printed Started" same "$(grep -x -e Started -e 'Quorbelin Activated' out | tr '\n' ' ')" \
  "Started Quorbelin Activated "
shown() { dunstctl history | grep -q "Quorbelin: Activated" || [ "$(dunstctl count displayed)" -gt 0 ]; }
check "the notification reached the desktop" wait_for shown
check "it keeps running" kill -0 "$pid"
kill "$pid"
await_exit

cd "$work/bad"  # no ./db: the settings cannot be loaded
"$program" --dev --debug >out 2>err </dev/null &
pid=$!
dialog() { xdotool search --name "^Oops, Error!$" >/dev/null 2>&1; }
check "a failed start shows the error dialog" wait_for dialog
check "and logs why" printed out \
  "Error happened: Error at update software settings (Database opening error: code 14: unable to open database file)"
check "the process waits for the dialog" kill -0 "$pid"
window=$(xdotool search --name "^Oops, Error!$" | head -1)
timeout 5 xdotool windowactivate --sync "$window" key Return 2>/dev/null || xdotool key Return
await_exit
check "closing it ends the process with exit code 255" same "$status" 255

# A folder that other users may write (a shared project folder) could hold anyone's lock file
# and configuration: the start is refused at once, naming the folder.
cp -r "$work/good" "$work/shared"
chmod 2775 "$work/shared"
cd "$work/shared"
timeout -k 5 20 "$program" --dev --debug >out 2>err </dev/null
check "a start in a folder others may write ends with 1" same "$?" 1
check "and names the refused folder" same "$(cat err)" \
  "Error: Custom { kind: ConnectionAborted, error: \"Refused quorbelin.lock: other users can write the folder $work/shared (chmod go-w $work/shared)\" }"

cd "$work/good"  # the log-on switch turned off
sqlite3 db/application.v2.4.db "UPDATE settings SET active = 0 WHERE name = 'auto_start_up'"
timeout -k 5 20 "$program" --dev --debug --autostart >auto.out 2>auto.err </dev/null
check "--autostart with the setting off ends with 0" same "$?" 0
check "before anything is shown" same "$(tail -n +2 auto.out | grep -v '^Access Datamap')" \
  "Autostart disabled"
finish
