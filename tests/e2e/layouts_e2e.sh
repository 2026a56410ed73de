#!/usr/bin/env bash
# Expansions typed as written on the us, de and fr layouts, switched while the program runs:
# every printable ASCII character, letters and signs beyond ASCII (some keys of the layout,
# some of no layout), and line breaks written each way, in the test editor and in a raw
# xterm that records every byte it gets; then replacements that erase back over such
# characters. The keys come from another program.
#   layouts_e2e.sh QUORBELIN EDITOR RUNTIME_DIR   (under scripts/test-desktop.sh)
set -euo pipefail
quorbelin=$1 editor=$2 runtime=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"
pace=40

ascii=' !"#$%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~'
beyond='Café, naïve résumé, Straße über Ärger, € 5 — ½ Œ ñ à ç É'
# The dictionary's source form: «$$» writes a dollar sign, «\\» a backslash.
ascii_source=${ascii//\\/\\\\}
ascii_source=${ascii_source//\$/\$\$}
{
  printf 'zqa\t%s\n' "$ascii_source"
  printf 'zqu\t%s\n' "$beyond"
  printf 'zql\t%s\n' 'one\ntwo\r\nthree\rfour'
} >"$work/layouts.tsv"
prepare_app "$runtime" "$work/layouts.tsv" "$(basename "$editor")" xterm
start_program "$quorbelin"
trap 'setxkbmap us; cleanup' EXIT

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

start_editor "$editor" "$work/editor.txt" "layouts-editor-$$"
xterm -u8 -title "layouts-xterm-$$" -e sh -c "stty raw -echo; exec '$python' '$work/record.py' '$work/xterm.bin'" &
background+=("$!")
wait_for "the xterm window" xdotool search --name "^layouts-xterm-$$\$"
xterm_window=$(xdotool search --name "^layouts-xterm-$$\$" | head -1)
wait_for "the xterm's recorder" test -e "$work/xterm.bin"

in_editor() { editor_text "$work/editor.txt"; }
in_xterm() { cat "$work/xterm.bin"; }
for layout in us de fr; do
  setxkbmap "$layout"
  for window in "$editor_window" "$xterm_window"; do
    activate "$window"
    read_text=in_editor
    [ "$window" = "$xterm_window" ] && read_text=in_xterm
    before=$($read_text; echo .)
    before=${before%.}
    # The xterm's program gets the shorthand and, for each Backspace, a DEL.
    newline=$'\n' erased=
    [ "$window" = "$xterm_window" ] && newline=$'\r' erased=$'\177\177\177'
    for shorthand in zqa zqu zql; do
      case $shorthand in
        zqa) expansion=$ascii ;;
        zqu) expansion=$beyond ;;
        zql) expansion="one${newline}two${newline}three${newline}four" ;;
      esac
      type_text $pace "x $shorthand"
      before+="x ${erased:+$shorthand$erased}$expansion"
      expect_typed "$layout, $shorthand in the $([ "$window" = "$editor_window" ] && echo editor || echo xterm)" \
        "$before" "$read_text"
      xdotool key Return
      before+=$newline
    done
  done
done

# Replacements that erase back over characters beyond ASCII, typed on a layout that has them:
# the caret's case cycle over «résumé», and a capital after «café.».
setxkbmap fr
activate "$editor_window"
before=$(in_editor; echo .)
before=${before%.}
type_text $pace "x résumé^"
expect_typed "fr, the caret's case cycle over résumé" "${before}x Résumé " in_editor
type_text $pace "café. n"
expect_typed "fr, a capital after café." "${before}x Résumé café. N" in_editor
[ "$faults" -eq 0 ] || exit 1
