#!/usr/bin/env bash
# The whole program typed at from a keyboard device: run by scripts/test-desktop.sh with
# --keyboard, so that xdotool on $QUORBELIN_KEYBOARD_DISPLAY types through the nested
# Xnest's own keyboard, whose keys no grab of the server holds back. Quorbelin in --dev mode
# expands shorthands into xterm (cat into a file); every line must arrive exactly:
# after a layout switch made before the first expansion, at a typist's pace and faster, with
# Shift held across a trigger; and a click amid a long expansion must leave the desktop
# answering other clients.
#   keyboard_e2e.sh QUORBELIN RUNTIME_DIR ROUND_TRIP_PROBE
set -euo pipefail
quorbelin=$1 runtime=$2 probe=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${QUORBELIN_KEYBOARD_DISPLAY:-}" ] || fail "needs the keyboard desktop (test-desktop.sh run --keyboard)"

long=$(python3 -c 'print(("a long line of text for the click " * 120)[:3900])')
cp "$here/dictionary.tsv" "$work/dictionary.tsv"
printf 'zqp\t%s\n' "$long" >>"$work/dictionary.tsv"
prepare_app "$runtime" "$work/dictionary.tsv" xterm

start_xterm "$work/xterm.txt" "keyboard-e2e-xterm-$$"
start_program "$quorbelin"
wait_for "the sensor to see xterm" grep -q "Window Change buffer sense" "$work/quorbelin.log"

# line_is N EXPECTED: the N-th line that xterm's cat wrote is EXPECTED.
line_is() {
  wait_for "line $1 in xterm" sh -c "[ \$(wc -l <'$work/xterm.txt') -ge $1 ]"
  expect_equal "$3" "$2" "$(sed -n "${1}p" "$work/xterm.txt")"
}
# enter: a terminal shows a line to nobody before Return, so the last expansion gets a moment.
enter() { sleep 0.5; keyboard key Return; }

# The program started under the US layout; German swaps Y and Z, which the expansion types.
setxkbmap de
keyboard_types 60 "so btw"; enter
line_is 1 "so by the way" "layout switched before the first expansion"
setxkbmap us

text="i said btw it works and omw home so tyvm for it"
expected="i said by the way it works and on my way home so thank you very much for it"
keyboard_types 120 "$text"; enter
line_is 2 "$expected" "typed at 120 ms per key"
keyboard_types 30 "$text and btw again omw then tyvm then btw and omw and tyvm end"; enter
line_is 3 "$expected and by the way again on my way then thank you very much then by the way and on my way and thank you very much end" \
  "typed at 30 ms per key"

keyboard_types 60 "so btw"
keyboard keydown Shift_L
keyboard key space x
keyboard keyup Shift_L
keyboard_types 60 " ok"; enter
line_is 4 "so by the way X ok" "Shift held across the trigger"

"$probe" >"$work/probe.txt" &
probe_pid=$!
wait_for "the round-trip probe" grep -q ready "$work/probe.txt"
eval "$(xdotool getwindowgeometry --shell "$xterm_window")"
point_at "$xterm_window" $((WIDTH / 2)) $((HEIGHT / 2))
keyboard_types 0 "zqp"
keyboard click 1
sleep 1
keyboard_types 60 " btw"; enter
kill -TERM "$probe_pid"
wait "$probe_pid" || true
# A click that the server took before the expansion's first piece moved the caret first: the
# expansion is then not made, and the shorthand stays as typed.
wait_for "line 5 in xterm" sh -c "[ \$(wc -l <'$work/xterm.txt') -ge 5 ]"
if [ "$(sed -n 5p "$work/xterm.txt")" = "zqp by the way" ]; then
  echo "a click before the long expansion began: the shorthand stays as typed"
else
  line_is 5 "$long by the way" "a long expansion with a click amid it"
fi
longest=$(sed -n 's/^longest round trip: \([0-9.]*\) ms$/\1/p' "$work/probe.txt")
echo "longest round trip of another client: $longest ms"
python3 -c "import sys; sys.exit(0 if float('$longest') < 100 else 1)" ||
  fail "another client waited $longest ms for the server"
