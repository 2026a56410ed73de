# Shared steps of the end-to-end scripts (sourced). They run on a test desktop
# (scripts/test-desktop.sh: Xvfb, jwm, dunst) and type with xdotool.

work=$(mktemp -d)
background=()
cleanup() {
  # E2E_KEEP=FOLDER keeps the work folder (logs, texts) there for a look after a failure.
  [ -n "${E2E_KEEP:-}" ] && cp -r "$work/." "$E2E_KEEP/" 2>/dev/null
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The interpreter itself, not a version manager's shim in front of it, which can take half a
# second a call.
python=$(python3 -c 'import sys; print(sys.executable)')

# For scripts that run every case to the end: fault counts a fault and says it; same WHAT
# EXPECTED ACTUAL is a fault unless the two are equal, and shows the first difference.
faults=0
fault() { printf 'FAIL: %s\n' "$*" >&2; faults=$((faults + 1)); }
same() {
  if [ "$2" = "$3" ]; then echo "ok: $1"; return 0; fi
  local at
  at=$("$python" -c 'import sys; a, b = sys.argv[1:]
print(next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))))' "$2" "$3")
  fault "$(printf '%s: %d characters expected, %d arrived, first difference at %d:\n  expected: %q\n  actual:   %q' \
    "$1" "${#2}" "${#3}" "$at" "${2:$((at > 20 ? at - 20 : 0)):60}" "${3:$((at > 20 ? at - 20 : 0)):60}")"
}

# wait_for DESCRIPTION COMMAND...: retries COMMAND for up to 15 s.
wait_for() {
  local what=$1; shift
  for _ in $(seq 150); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "FAIL: timed out waiting for $what" >&2; return 1
}

# start_editor EDITOR OUTPUT TITLE: starts the test editor and makes it the active window;
# sets editor_pid and editor_window.
start_editor() {
  "$1" "$2" "$3" &
  editor_pid=$!
  background+=("$editor_pid")
  wait_for "the editor window" xdotool search --name "^$3\$"
  editor_window=$(xdotool search --name "^$3\$" | head -1)
  activate "$editor_window"
}

# start_xterm OUTPUT TITLE: starts xterm running cat into OUTPUT and makes it the active
# window; sets xterm_pid and xterm_window. cat sees a line only once Return ends it.
start_xterm() {
  xterm -title "$2" -e sh -c "cat >'$1'" &
  xterm_pid=$!
  background+=("$xterm_pid")
  wait_for "the xterm window" xdotool search --name "^$2\$"
  xterm_window=$(xdotool search --name "^$2\$" | head -1)
  activate "$xterm_window"
}

# window_named NAME: the id of the visible window with exactly that name.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
# The tray icon is the window named "Quorbelin" inside jwm's tray: the one of icon size.
tray_icon() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Quorbelin$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && { echo "$id"; return 0; }
  done
  return 1
}

# open_menu: a right click on the tray icon opens the program's menu.
open_menu() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$(tray_icon)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  wait_for "the tray menu" has_window "Quorbelin menu"
}
# choose N: the Nth entry of the menu (Active, Settings, Manage, About, Close; the
# separators are skipped by the arrow keys).
choose() {
  # The menu grabs the keyboard, so the keys reach it wherever the focus is.
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  wait_for "the menu to close" no_window "Quorbelin menu"
}

activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  wait_for "window $1 to be active" sh -c "[ \"\$(xdotool getactivewindow)\" = '$1' ]"
}

# editor_text OUTPUT [PID]: asks the editor (the one start_editor started unless PID is
# given) for its text and prints it.
editor_text() {
  rm -f "$1"
  kill -USR1 "${2:-$editor_pid}"
  wait_for "the editor's text" test -f "$1"
  cat "$1"
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
    exit 1
  fi
  echo "ok: $1"
}

# type_text DELAY_MS TEXT: types like a person at the given pace.
type_text() { xdotool type --delay "$1" -- "$2"; }

# The user's keyboard and mouse. Under `scripts/test-desktop.sh run --keyboard` they are the
# nested Xnest's devices (xdotool on the outer display, whose focus is the Xnest window),
# as a person's are; otherwise another program's XTest keys on $DISPLAY.
#   keyboard XDOTOOL_ARGS...; keyboard_types DELAY_MS TEXT; point_at WINDOW X Y (in WINDOW)
keyboard() { DISPLAY=${QUORBELIN_KEYBOARD_DISPLAY:-$DISPLAY} xdotool "$@"; }
keyboard_types() { keyboard type --delay "$1" -- "$2"; }
point_at() {
  if [ -n "${QUORBELIN_KEYBOARD_DISPLAY:-}" ]; then
    local left top
    left=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
    top=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
    keyboard mousemove --window "$QUORBELIN_KEYBOARD_WINDOW" $((left + $2)) $((top + $3))
  else
    xdotool mousemove --window "$1" "$2" "$3"
  fi
}
road() { [ -n "${QUORBELIN_KEYBOARD_DISPLAY:-}" ] && echo "keyboard device" || echo XTest; }

# keys_down DEVICE: the keycodes that `xinput query-state` shows down on DEVICE, one a line.
keys_down() { xinput query-state "$1" | sed -n 's/^\tkey\[\([0-9]*\)\]=down$/\1/p'; }
xtest_keyboard="Virtual core XTEST keyboard"
# held_keys: the keycodes down on any keyboard of the desktop (the user's devices and XTest's).
held_keys() {
  local id
  for id in $(xinput list | sed -n 's/.*id=\([0-9]*\).*slave  *keyboard.*/\1/p'); do
    keys_down "$id"
  done | sort -u -n
}
# release_keys DEVICE: lets go of every key down on DEVICE, so that one case's fault does
# not spill into the next.
release_keys() {
  local keycode
  for keycode in $(keys_down "$1"); do xdotool keyup "$keycode"; done
}

# long_expansion N: N characters of text with capitals and commas (Shift goes down and up
# all along, and is down for half of it) and no letter twice in a row, so that a repeated
# letter shows.
long_expansion() {
  python3 -c "import sys; n = int(sys.argv[1])
t = ('Quorbelin TYPES This LONG Text, With CAPITALS and SURE, Plain WORDS, For THE Desk ' * n)[:n]
print(t[:-1] + 'q' if t[-1] in ' ,' else t)" "$1"
}

# notices: how many notifications dunst has taken, shown or already in its history.
notices() {
  echo $(($(dunstctl count displayed) + $(dunstctl count waiting) + $(dunstctl count history)))
}
# more_notices N: whether dunst has taken more than N notifications.
more_notices() { [ "$(notices)" -gt "$1" ]; }

# prepare_app RUNTIME_DIR DICTIONARY_TSV NAME...: the program's folder for --dev mode in
# $work/app: configuration with a key of the test's own, the dictionary packed with it,
# pictures, and a database (./db) that selects the applications NAME...; sets `app`.
prepare_app() {
  local runtime=$1 tsv=$2 name rows=
  shift 2
  app=$work/app
  mkdir -p "$app/map-data" "$app/db"
  cp -r "$runtime/images" "$app/images"
  local key_text
  key_text=$(head -c 32 /dev/urandom | base64 | cut -c1-43)
  sed "s|^data_map_key_text = .*|data_map_key_text = $key_text|" "$runtime/quorbelin.conf" >"$app/quorbelin.conf"
  python3 "$(dirname "${BASH_SOURCE[0]}")/pack_test_dictionary.py" "$tsv" "$key_text" "$app/map-data/test.map"
  for name in "$@"; do rows+="${rows:+,}('$name','$name','true')"; done
  sqlite3 "$app/db/application.v2.4.db" \
    "CREATE TABLE softwares_list (name TEXT,label TEXT,active BOOLEAN);
     INSERT INTO softwares_list VALUES $rows;"
}

# start_program QUORBELIN: runs the program in --dev mode in $app with its debug lines in
# $work/quorbelin.log, and waits until it has switched on; sets program_pid.
start_program() {
  (cd "$app" && exec "$1" --debug --dev >"$work/quorbelin.log" 2>&1) &
  program_pid=$!
  background+=("$program_pid")
  wait_for "the program to switch on" grep -q "Running Window Sensor" "$work/quorbelin.log" || { cat "$work/quorbelin.log" >&2; return 1; }
}
