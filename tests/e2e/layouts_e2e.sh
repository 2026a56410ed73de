#!/usr/bin/env bash
# Expansions typed as written on the us, de and fr layouts, switched while the program runs:
# every printable ASCII character, letters and signs beyond ASCII (some keys of the layout,
# some of no layout), and line breaks written each way, in the test editor (FLTK), mousepad
# (GTK) and a raw xterm that records every byte it gets; then replacements that erase back
# over such characters, and an expansion typed under Caps Lock. The keys come on the road
# the desktop gives: a keyboard device's under `scripts/test-desktop.sh run --keyboard`,
# another program's XTest keys otherwise.
#   layouts_e2e.sh QUORBELIN EDITOR RUNTIME_DIR   (under scripts/test-desktop.sh)
set -euo pipefail
quorbelin=$1 editor=$2 runtime=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
command -v mousepad >/dev/null || fail "mousepad is not installed (scripts/install-deps.sh)"
echo "keys from: $(road)"
pace=40

ascii=' !"#$%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~'
beyond='Café, naïve résumé, Straße über Ärger, € 5 — ½ Œ ñ à ç É'
# Under Caps Lock: letters in capitals, each as one character (ß has no capital of one letter).
caps='Mix 42, ok? (É é ß) end.'
caps_locked='MIX 42, OK? (É É ß) END.'
# The dictionary's source form: «$$» writes a dollar sign, «\\» a backslash.
ascii_source=${ascii//\\/\\\\}
ascii_source=${ascii_source//\$/\$\$}
{
  printf 'zqa\t%s\n' "$ascii_source"
  printf 'zqu\t%s\n' "$beyond"
  printf 'zql\t%s\n' 'one\ntwo\r\nthree\rfour'
  printf 'zqc\t%s\n' "$caps"
} >"$work/layouts.tsv"
prepare_app "$runtime" "$work/layouts.tsv" "$(basename "$editor")" mousepad xterm
start_program "$quorbelin"

# The layout on the desktop's display and, on the keyboard road, on the outer display too,
# whose keymap turns the test's characters into the keycodes that the keyboard device sends.
displays=("$DISPLAY")
[ -z "${QUORBELIN_KEYBOARD_DISPLAY:-}" ] || displays+=("$QUORBELIN_KEYBOARD_DISPLAY")
use_layout() {
  local display
  for display in "${displays[@]}"; do DISPLAY=$display setxkbmap "$1"; done
}
caps_lock_on() { xset q | grep -q 'Caps Lock: *on'; }
caps_lock_off() { ! caps_lock_on; }
# Caps Lock is pressed on the road of the test's keys, which on the keyboard road locks the
# outer display and the desktop's together.
press_caps_lock() {
  keyboard key Caps_Lock
  wait_for "Caps Lock to be ${1}" "caps_lock_$1"
}
trap 'if caps_lock_on; then press_caps_lock off; fi; use_layout us; cleanup' EXIT

# The raw xterm writes each byte as it comes: Return is a carriage return there.
cat >"$work/record.py" <<'EOF'
import os, sys
with open(sys.argv[1], "wb", buffering=0) as out:
    while True:
        data = os.read(0, 4096)
        if not data:
            break
        out.write(data)
EOF
# mousepad's text as its accessibility interface shows it, with no key pressed in it (a save
# would stop an expansion still under way). Debian's own interpreter has the GObject bindings.
cat >"$work/mousepad_text.py" <<'EOF'
import sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def editable_text(node):
    if node.get_role() == Atspi.Role.TEXT and node.get_state_set().contains(Atspi.StateType.EDITABLE):
        return node
    for i in range(node.get_child_count()):
        found = editable_text(node.get_child_at_index(i))
        if found:
            return found
    return None

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application.get_process_id() == int(sys.argv[1]):
        text = editable_text(application)
        if text:
            sys.stdout.write(Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)))
            sys.exit(0)
sys.exit("no text field in mousepad")
EOF

# expect_typed WHAT EXPECTED READ: polls READ until it prints EXPECTED (5 s), then compares.
expect_typed() {
  local text=
  for _ in $(seq 50); do
    text=$($3)
    [ "$text" = "$2" ] && break
    sleep 0.1
  done
  same "$1" "$2" "$text"
}

in_editor() { editor_text "$work/editor.txt"; }
in_mousepad() { timeout 10 /usr/bin/python3 "$work/mousepad_text.py" "$mousepad_pid"; }
in_xterm() { cat "$work/xterm.bin"; }

start_editor "$editor" "$work/editor.txt" "layouts-editor-$$"
: >"$work/layouts-$$.txt"
# With folders and settings of its own, in the work folder: nothing of another run (its offer
# to restore a session, say) reaches it.
mkdir -p "$work/mousepad"
XDG_CONFIG_HOME=$work/mousepad XDG_DATA_HOME=$work/mousepad XDG_CACHE_HOME=$work/mousepad \
  GSETTINGS_BACKEND=memory mousepad --disable-server "$work/layouts-$$.txt" >"$work/mousepad.log" 2>&1 &
mousepad_pid=$!
background+=("$mousepad_pid")
wait_for "the mousepad window" xdotool search --onlyvisible --name "layouts-$$.txt"
mousepad_window=$(xdotool search --onlyvisible --name "layouts-$$.txt" | head -1)
wait_for "mousepad's text" in_mousepad
xterm -u8 -title "layouts-xterm-$$" -e sh -c "stty raw -echo; exec '$python' '$work/record.py' '$work/xterm.bin'" &
background+=("$!")
wait_for "the xterm window" xdotool search --name "^layouts-xterm-$$\$"
xterm_window=$(xdotool search --name "^layouts-xterm-$$\$" | head -1)
wait_for "the xterm's recorder" test -e "$work/xterm.bin"

read_in() {
  case $1 in
    "$editor_window") echo in_editor ;;
    "$mousepad_window") echo in_mousepad ;;
    "$xterm_window") echo in_xterm ;;
  esac
}
name_of() { local reader; reader=$(read_in "$1"); echo "${reader#in_}"; }
# text_before WINDOW: sets `before` to its text so far, trailing line breaks included.
text_before() {
  before=$($(read_in "$1"); echo .)
  before=${before%.}
}

for layout in us de fr; do
  use_layout "$layout"
  for window in "$editor_window" "$mousepad_window" "$xterm_window"; do
    activate "$window"
    text_before "$window"
    # The xterm's program gets the shorthand and, for each Backspace, a DEL.
    newline=$'\n' erased=
    [ "$window" = "$xterm_window" ] && newline=$'\r' erased=$'\177\177\177'
    for shorthand in zqa zqu zql; do
      case $shorthand in
        zqa) expansion=$ascii ;;
        zqu) expansion=$beyond ;;
        zql) expansion="one${newline}two${newline}three${newline}four" ;;
      esac
      keyboard_types $pace "x $shorthand"
      before+="x ${erased:+$shorthand$erased}$expansion"
      expect_typed "$layout, $shorthand in the $(name_of "$window")" "$before" "$(read_in "$window")"
      keyboard key Return
      before+=$newline
    done
  done
done

# Replacements that erase back over characters beyond ASCII, typed on a layout that has them:
# the caret's case cycle over «résumé», and a capital after «café.».
use_layout fr
activate "$editor_window"
text_before "$editor_window"
keyboard_types $pace "x résumé^"
expect_typed "fr, the caret's case cycle over résumé" "${before}x Résumé " in_editor
keyboard_types $pace "café. n"
expect_typed "fr, a capital after café." "${before}x Résumé café. N" in_editor

# Under Caps Lock, in the two toolkits' editors: the shorthand typed in capitals still expands.
keyboard key Return
press_caps_lock on
for layout in us de fr; do
  use_layout "$layout"
  for window in "$editor_window" "$mousepad_window"; do
    activate "$window"
    text_before "$window"
    keyboard_types $pace "x zqc"
    expect_typed "$layout, Caps Lock, zqc in the $(name_of "$window")" "${before}X $caps_locked" "$(read_in "$window")"
    keyboard key Return
  done
done
press_caps_lock off
[ "$faults" -eq 0 ] || exit 1
