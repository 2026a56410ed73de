#!/usr/bin/env bash
# The whole program end to end: Quorbelin in --dev mode in a temporary folder, with the
# tests' dictionary and a database that selects the test editor and xterm, expands what
# xdotool types at a person's pace; the editors' final texts must match exactly.
#   quorbelin_e2e.sh QUORBELIN EDITOR RUNTIME_DIR   (under scripts/test-desktop.sh)
# Exits 77 (skipped) while the program cannot run in --dev mode yet or does not switch on
# (no window sensor linked into it: the on/off switch is not assembled yet).
set -euo pipefail
quorbelin=$1 editor=$2 runtime=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
"$quorbelin" --help 2>/dev/null | grep -q -- --dev || { echo "SKIP: the program has no --dev mode yet"; exit 77; }
grep -q "Running Window Sensor" "$quorbelin" || { echo "SKIP: the program does not switch on yet"; exit 77; }
pace=40

# The program's folder, selecting the test editor and xterm.
prepare_app "$runtime" "$here/dictionary.tsv" "$(basename "$editor")" xterm

start_editor "$editor" "$work/editor.txt" "quorbelin-e2e-editor-$$"
start_program "$quorbelin"
activate "$editor_window"

# type_expecting PACE TEXT EXPECTED: types TEXT, then waits until the editor's whole text is
# EXPECTED (an expansion is typed after its trigger, so the text settles a moment later).
type_expecting() {
  type_text "$1" "$2"
  local text=
  for _ in $(seq 100); do
    text=$(editor_text "$work/editor.txt")
    [ "$text" = "$3" ] && { echo "ok: ${2@Q}"; return 0; }
    sleep 0.1
  done
  expect_equal "after typing ${2@Q}" "$3" "$text"
}
# new_line: Return ends a line (and resets the typed text, as the program's Return rule says).
expected=
line() { expected+="$1"; }
newline() { xdotool key Return; expected+=$'\n'; }

# Shorthands inside a sentence, a capital after a full stop.
line "i said by the way it works. So on my way"
type_expecting $pace "i said btw it works. so omw" "$expected"
# The caret rule and the number rule.
# The caret's expansion is 10 synthetic keys typed back to back; a key typed by the user in
# the middle of them lands in the middle (the X server cannot hold it back), so the test lets
# the expansion settle before the next word, as it does after every chunk.
line " Word "
type_expecting $pace " word^" "$expected"
line "pi is 3.14"
type_expecting $pace "pi is 3. 14" "$expected"
newline
# A Backspace correction still completes a shorthand.
line "by the way"
type_text $pace "btx"; xdotool key BackSpace
type_expecting $pace "w" "$expected"
# An arrow key and a click reset the typed text.
line " omw btw"
type_text $pace " om"; xdotool key Left Right
type_text $pace "w bt"
eval "$(xdotool getwindowgeometry --shell "$editor_window")"
xdotool mousemove --window "$editor_window" $((WIDTH - 5)) $((HEIGHT - 5)) click 1
type_expecting $pace "w" "$expected"
newline
# F3 switches the program off and on again, without a notification (the switch says so in
# its debug output; the tray's entries and double click are the ones that notify).
notes=$(notices)
switched() { [ "$(grep -c "^Quorbelin $1\$" "$work/quorbelin.log")" -gt "$2" ]; }
offs=$(grep -c "^Quorbelin Inactive$" "$work/quorbelin.log" || true)
xdotool key F3
wait_for "the switch off" switched Inactive "$offs"
line "btw"
type_expecting $pace "btw" "$expected"
ons=$(grep -c "^Quorbelin Activated$" "$work/quorbelin.log" || true)
xdotool key F3
wait_for "the switch on" switched Activated "$ons"
expect_equal "notifications of F3" "$notes" "$(notices)"
line " on my way"
type_expecting $pace " omw" "$expected"
newline
# A shorthand standing at the start of the typed text (the boundary rule).
line "hello there"
type_expecting $pace "hi there" "$expected"
newline

# An application that is not selected: the same editor under another file name.
cp "$editor" "$work/other_editor"
"$work/other_editor" "$work/other.txt" "quorbelin-e2e-other-$$" &
other_pid=$!
background+=("$other_pid")
wait_for "the other editor" xdotool search --name "^quorbelin-e2e-other-$$\$"
activate "$(xdotool search --name "^quorbelin-e2e-other-$$\$" | head -1)"
sleep 0.6  # the window sensor looks every 200 ms and says nothing of unselected windows
type_text $pace "btw omw"
sleep 0.5  # an expansion, were there one, would follow the trigger this late at most
expect_equal "unselected editor" "btw omw" "$(editor_text "$work/other.txt" "$other_pid")"

# Back in the selected editor: a long text typed without pause, then a shorthand: the hook
# lost nothing and the typed text followed.
activate "$editor_window"
sleep 0.6  # as above: the sensor has to see the selected window again
long="the quick brown fox jumps over the lazy dog while five boxing wizards jump quickly."
type_text 0 "$long"
line "$long So by the way"
type_expecting $pace " so btw" "$expected"

# A real terminal application: xterm running cat into a file.
changes=$(grep -c "Window Change buffer sense" "$work/quorbelin.log" || true)
start_xterm "$work/xterm.txt" "quorbelin-e2e-xterm-$$"
wait_for "the sensor to see xterm" sh -c "[ \$(grep -c 'Window Change buffer sense' '$work/quorbelin.log') -gt $changes ]"
type_text $pace "cat says btw, omw"
# A terminal shows its line to nobody before Return, so the last expansion gets a moment.
sleep 0.5
xdotool key Return
wait_for "the xterm line" grep -qx "cat says by the way, on my way" "$work/xterm.txt"
xdotool key ctrl+d
wait "$xterm_pid" || true
expect_equal "xterm text" "cat says by the way, on my way" "$(cat "$work/xterm.txt")"
