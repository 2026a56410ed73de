#!/usr/bin/env bash
# The X11 backend end to end, with a stand-in engine (x11_typing_driver): shorthands typed
# with xdotool into the test editor and into xterm are replaced, Backspace corrections
# count, an arrow key and a click reset the typed text, the program's own keys never come
# back as the user's, and a fast text reaches the hook without loss.
#   x11_typing_e2e.sh DRIVER EDITOR      (needs DISPLAY: run under scripts/test-desktop.sh)
set -euo pipefail
driver=$1 editor=$2
source "$(dirname "$0")/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
pace=50

start_editor "$editor" "$work/editor.txt" "x11-e2e-editor-$$"
"$driver" >>"$work/driver.out" 2>"$work/driver.err" &
background+=("$!")
wait_for "the driver's hook" grep -q ready "$work/driver.out"

# Keys typed while an expansion is being typed would land inside it (the server is shared
# with the editor's drawing and, on a loaded machine, an expansion can outlast a key's
# interval), so each chunk that ends in a shorthand waits for its expansion.
expansions=0
expanded() { expansions=$((expansions + 1)); wait_for "expansion $expansions" grep -q "^expanded $expansions " "$work/driver.err"; }

type_text $pace "I say tyvm"; expanded
type_text $pace " to you, omw"; expanded
type_text $pace " now. brx"; xdotool key BackSpace; type_text $pace "b"; expanded
type_text $pace ". "
# An arrow key resets the typed text: no expansion across it.
type_text $pace "ty"; xdotool key Left Right; type_text $pace "vm "
# So does a click (at the end of the one line, which leaves the caret there).
type_text $pace "om"
eval "$(xdotool getwindowgeometry --shell "$editor_window")"
xdotool mousemove --window "$editor_window" $((WIDTH - 5)) 8 click 1
type_text $pace "w e2e"; expanded
expect_equal "editor text" \
  "I say thank you very much to you, On my way! now. be right back. tyvm omw end-to-end (x11) #1: ok?" \
  "$(editor_text "$work/editor.txt")"

# Fast typing: the hook sees every character.
long="the quick brown fox jumps over the lazy dog while five boxing wizards jump quickly"
: >"$work/driver.out"
type_text 0 "$long"
wait_for "the fast text in the hook" grep -qF "$long" "$work/driver.out"
expect_equal "characters seen by the hook" "$long" "$(cat "$work/driver.out")"

# A real terminal application: xterm running cat into a file.
start_xterm "$work/xterm.txt" "x11-e2e-xterm-$$"
type_text $pace "cat says tyvm"; expanded
type_text $pace ", brb"; expanded
xdotool key Return ctrl+d
wait "$xterm_pid" || true
expect_equal "xterm text" "cat says thank you very much, be right back" "$(cat "$work/xterm.txt")"
