#!/usr/bin/env bash
# A long expansion (1,600 characters: several pieces of the program's typing, Shift going down
# and up all along) on the road the desktop gives: a keyboard device's keys under
# `scripts/test-desktop.sh run --keyboard`, another program's XTest keys otherwise.
#   a. typing on at 30 ms per key right after the shorthand: xterm gets the expansion, its
#      ending space, then the further typing, in order;
#   b. a click amid the expansion takes effect after it: the expansion stays whole where it
#      began and what is typed next lands at the click;
#   c. kill -9 amid it leaves no key down on the XTest keyboard and the text stops growing;
#   d. SIGSTOP for 2 s amid it, then SIGCONT: the expansion arrives exactly, no letter repeated
#      and no key left down;
#   e. both Shift keys held from before a shorthand's last key are both still down after its
#      expansion (typed with them lifted), and
#      letting go of one lets go of Shift as it does without the program;
#   f. Shift pressed at once after the shorthand's last key, a letter typed with it and Shift
#      let go of: the capital comes after the expansion and Shift is up afterwards;
#   h. Shift held from before the shorthand's last key ("!") and let go of amid the expansion:
#      the expansion in small letters, and Shift up afterwards;
#   g. the layout switched amid an expansion of letters and signs that us and de type on other
#      keys, by a group of a keymap of both (us,de): the rest of the expansion follows the new
#      layout, and the whole arrives exactly; and by a new keymap (us -> de): so too but for
#      the keys on their way when it came, which the editor reads by the new keymap (its
#      toolkit takes a new keymap in as it reads the news, before the keys queued ahead of it),
#      at most two pieces of the program's typing.
# Every case runs to the end, so that one run shows each fault.
# The program expands a shorthand as soon as its last letter is typed; what comes after it
# is the user's typing on.
#   long_expansion_e2e.sh QUORBELIN EDITOR RUNTIME_DIR [CASE...]   (under scripts/test-desktop.sh;
#                                                          CASE: typing clicks stop kill;
#                                                          switch runs only when named)
set -euo pipefail
quorbelin=$1 editor=$2 runtime=$3
shift 3
[ $# -gt 0 ] || set -- typing clicks stop kill
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"

expansion=$(long_expansion 1600)
# As long, with y and z (swapped on de) and signs on other keys there.
switch_expansion=$(python3 -c 'n = 1600
print(("Yes, lazy typists zap ZEBRAS (y/z) - why? \"Zoo\"; a=b: Yz! " * n)[:n - 1] + "q")')
cp "$here/dictionary.tsv" "$work/dictionary.tsv"
printf 'zzlong\t%s\nzzbig!\t%s\nzzup!\tsmall words\nqqswitch\t%s\n' "$expansion" "$expansion" \
  "$switch_expansion" \
  >>"$work/dictionary.tsv"
prepare_app "$runtime" "$work/dictionary.tsv" "$(basename "$editor")" xterm
echo "keys and clicks from: $(road)"

# longest_repeat TEXT: the longest run of one letter repeated, as "COUNT LETTER", or none.
longest_repeat() {
  python3 -c 'import itertools, sys
n, k = max(((len(list(g)), k) for k, g in itertools.groupby(sys.argv[1]) if k.isalpha()), default=(1, ""))
print(f"{n} {k}" if n > 1 else "none")' "$1"
}
no_key_down() {
  local down
  down=$(keys_down "$xtest_keyboard" | tr '\n' ' ')
  [ -z "$down" ] || fault "$1: keys left down on the XTest keyboard: $down"
}
# wait_until_quiet COMMAND: waits until COMMAND's output has not changed for 0.5 s (at most
# 20 s).
wait_until_quiet() {
  local before now
  before=$("$@")
  for _ in $(seq 40); do
    sleep 0.5
    now=$("$@")
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}

# a, e: xterm.
typing() {
  start_xterm "$work/xterm.txt" "long-e2e-xterm-$$"
  start
  local after=" and then more words typed on at once" expected= shifts
  for _ in 1 2 3 4; do
    keyboard_types 30 "zzlong$after"
    keyboard key Return
    expected+="$expansion$after"$'\n'
    sleep 0.3
  done
  # e: both Shift keys held from before the shorthand's last key ("!", typed with Shift) are
  # lifted for the expansion's small letters and must be put back as held.
  keyboard_types 60 "so zzup"
  keyboard keydown Shift_L
  keyboard keydown Shift_R
  keyboard key 1
  sleep 1
  shifts=$(held_keys | grep -c -x -E '50|62' || true)
  keyboard key x
  keyboard keyup Shift_R
  keyboard key y  # X lets go of Shift when either Shift key is released, as without the program
  keyboard keyup Shift_L
  keyboard_types 60 " ok"
  keyboard key Return
  # f: Shift amid the expansion's first pieces; a Shift left down would make the "ok" capitals.
  local shifted=
  for _ in 1 2 3 4; do
    keyboard type --delay 1 "so zzlong"
    keyboard keydown Shift_L key x keyup Shift_L
    sleep 0.5
    keyboard_types 20 " ok"
    keyboard key Return
    shifted+="so ${expansion}X ok"$'\n'
  done
  # h: a Shift put back after the expansion, or not let go of for it, would make the "42 ok"
  # capitals. (The "!" leaves a sentence start pending, which the 4 takes.)
  local let_go=
  for _ in 1 2 3 4; do
    keyboard_types 20 "so zzbig"
    keyboard keydown Shift_L key 1 sleep 0.02 keyup Shift_L
    sleep 0.5
    keyboard_types 20 " 42 ok"
    keyboard key Return
    let_go+="so ${expansion} 42 ok"$'\n'
  done
  file_text() { cat "$work/xterm.txt"; }
  wait_until_quiet file_text
  same "a long expansion typed on at 30 ms per key (4 lines)" "$expected" "$(head -n 4 "$work/xterm.txt")"$'\n'
  same "both Shifts held across a trigger" "so small wordsXy ok" "$(sed -n 5p "$work/xterm.txt")"
  same "Shift pressed right after a trigger (4 lines)" "$shifted" "$(sed -n 6,9p "$work/xterm.txt")"$'\n'
  same "Shift held across a trigger, let go of amid the expansion (4 lines)" "$let_go" \
    "$(tail -n +10 "$work/xterm.txt")"$'\n'
  [ "$shifts" = 2 ] || fault "both Shift keys held across a trigger: $shifts of them down afterwards"
  no_key_down "after typing in xterm"
  release_keys "$xtest_keyboard"
  kill "$program_pid" "$xterm_pid"
  wait "$program_pid" || true
}

# start: starts the program and waits until its window sensor has seen the active window.
start() {
  start_program "$quorbelin"
  wait_for "the sensor to see the window" grep -q "Window Change buffer sense" "$work/quorbelin.log"
}

# b, c, d: the editor, whose text can be read at any moment.
text() { editor_text "$work/editor.txt"; }
last_line() { text | tail -n 1; }
clear_editor() {
  keyboard key ctrl+a BackSpace
  wait_for "an empty editor" sh -c "kill -USR1 $editor_pid; sleep 0.05; [ ! -s '$work/editor.txt' ]"
}
open_editor() {
  start_editor "$editor" "$work/editor.txt" "long-e2e-editor-$$"
  start
}

# b: the click goes to the end of the first line a moment after the shorthand; a click that
# came before the expansion began may cancel it, which leaves the shorthand as typed.
clicks() {
  local delay expanded=0 got
  eval "$(xdotool getwindowgeometry --shell "$editor_window")"
  for delay in 0.003 0.01 0.02 0.03 0.045; do
    clear_editor
    keyboard_types 30 "alpha beta"
    keyboard key Return
    point_at "$editor_window" $((WIDTH - 20)) 6
    keyboard_types 30 "so zzlon"
    keyboard key g sleep "$delay" click 1
    wait_until_quiet text
    keyboard_types 30 " omega"
    sleep 0.3
    got=$(text)
    if [ "$got" = "alpha beta omega"$'\n'"so $expansion" ]; then
      expanded=$((expanded + 1))
      echo "ok: a click $delay s after the shorthand, and the expansion whole"
    else
      same "a click $delay s after the shorthand" "alpha beta omega"$'\n'"so zzlong" "$got"
    fi
  done
  echo "clicks after which the expansion was whole: $expanded of 5"
  [ "$expanded" -gt 0 ] || fault "no click left the expansion whole"
  no_key_down "after the clicks"
  release_keys "$xtest_keyboard"
}

# amid LINE: whether LINE shows an expansion cut short (neither the shorthand nor the whole).
amid() { [ "$1" != "zzlong " ] && [ "${#1}" -lt "${#expansion}" ]; }
# next_delay DELAY LINE: the delay for the next try, moved towards the middle of the expansion.
next_delay() {
  if amid "$2"; then echo "$1"
  elif [ "$2" = "zzlong " ]; then python3 -c "print(round($1 * 1.5 + 0.005, 3))"
  else python3 -c "print(round($1 * 0.6, 3))"; fi
}
delay=0.03
# into_the_expansion: types the shorthand into an empty editor and waits the delay.
into_the_expansion() {
  clear_editor
  keyboard_types 0 "zzlong "
  sleep "$delay"
}

# d: SIGSTOP for 2 s amid the expansion.
stop() {
  local stopped=0 attempt at_stop got
  for attempt in $(seq 10); do
    [ "$stopped" -lt 5 ] || break
    into_the_expansion
    kill -STOP "$program_pid"
    sleep 0.1
    at_stop=$(last_line)
    sleep 1.9
    kill -CONT "$program_pid"
    wait_until_quiet text
    got=$(last_line)
    if amid "$at_stop"; then
      stopped=$((stopped + 1))
      same "stopped for 2 s ${#at_stop} characters in (try $attempt; longest repeat: $(longest_repeat "$got"))" \
        "$expansion " "$got"
      no_key_down "stopped for 2 s (try $attempt)"
    fi
    release_keys "$xtest_keyboard"
    delay=$(next_delay "$delay" "$at_stop")
  done
  echo "stops amid the expansion: $stopped"
  [ "$stopped" -ge 3 ] || fault "only $stopped stops came amid the expansion"
}

# c: kill -9 amid the expansion; the program is started again for each try.
kill_amid() {
  local killed=0 attempt at_kill down later line
  for attempt in $(seq 10); do
    [ "$killed" -lt 5 ] || break
    into_the_expansion
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    sleep 0.2
    at_kill=$(text)
    down=$(keys_down "$xtest_keyboard" | tr '\n' ' ')
    sleep 1.5  # beyond the server's autorepeat delay
    later=$(text)
    line=$(printf '%s\n' "$at_kill" | tail -n 1)
    if amid "$line"; then
      killed=$((killed + 1))
      echo "killed ${#line} characters in (try $attempt): keys down: ${down:-none}, ${#at_kill} -> ${#later} characters"
      [ -z "$down" ] || fault "killed ${#line} characters in (try $attempt): keys left down on the XTest keyboard: $down"
      [ "${#later}" = "${#at_kill}" ] ||
        fault "killed ${#line} characters in (try $attempt): the text grew by $((${#later} - ${#at_kill})) characters in 1.5 s (longest repeat: $(longest_repeat "$later"))"
    fi
    release_keys "$xtest_keyboard"
    delay=$(next_delay "$delay" "$line")
    start
  done
  echo "kills amid the expansion: $killed"
  [ "$killed" -ge 3 ] || fault "only $killed kills came amid the expansion"
}

# on_both_displays COMMAND...: runs COMMAND on the keyboard's display (on the keyboard road,
# whose keycodes Xnest passes on, so that its layout must match), then on the program's.
on_both_displays() {
  [ -z "${QUORBELIN_KEYBOARD_DISPLAY:-}" ] || DISPLAY=$QUORBELIN_KEYBOARD_DISPLAY "$@"
  "$@"
}
# start_switch_watch: a helper on $DISPLAY that takes commands, one a line: «lock GROUP» locks
# the keyboard's group (its layout of several), «mark» only waits until the server has taken
# in what came before; both answer once it has. «count» answers with the presses the editor
# window got after that, counted until none came for 0.3 s: they show that the burst's keys
# went on after the switch.
start_switch_watch() {
  cat >"$work/switch_watch.py" <<'EOF'
import ctypes, select, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
x11.XSelectInput(display, ctypes.c_ulong(int(sys.argv[1])), 1)  # KeyPressMask
event = ctypes.create_string_buffer(192)
def drain():
    presses = 0
    while x11.XPending(display):
        x11.XNextEvent(display, event)
        presses += ctypes.c_int.from_buffer(event).value == 2  # KeyPress
    return presses
for line in sys.stdin:
    command = line.split()
    if command[0] == "count":
        presses = drain()
        while select.select([x11.XConnectionNumber(display)], [], [], 0.3)[0] or x11.XPending(display):
            presses += drain()
        print(presses, flush=True)
        continue
    if command[0] == "lock" and not x11.XkbLockGroup(display, 0x100, int(command[1])):
        sys.exit("no XKB")
    x11.XSync(display, 0)
    drain()
    print("done", flush=True)
EOF
  coproc watch { "$python" "$work/switch_watch.py" "$editor_window"; }
  background+=("$watch_PID")
}
# to_watch COMMAND: the watch's answer to the command.
to_watch() {
  local answer
  echo "$1" >&"${watch[1]}"
  read -r answer <&"${watch[0]}" || fail "the switch watch ended"
  echo "$answer"
}

# same_but_in_flight WHAT EXPECTED ACTUAL: as `same`, but for one stretch of at most two
# pieces of the program's typing (100 characters) where the two differ.
same_but_in_flight() {
  local stretch
  stretch=$("$python" -c 'import sys; a, b = sys.argv[1:]
p = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
q = next((i for i, (x, y) in enumerate(zip(a[::-1], b[::-1])) if x != y or i >= min(len(a), len(b)) - p), 0)
print(max(len(a), len(b)) - p - q)' "$2" "$3")
  if [ "$stretch" -le 100 ]; then
    echo "ok: $1 (a stretch of $stretch characters on their way read by the new keymap)"
  else
    same "$1 (a stretch of $stretch characters differs)" "$2" "$3"
  fi
}

# g: the layout switched amid the expansion, each way in up to 10 tries until 3 came amid.
switch() {
  local how switched attempt after got check
  trap 'on_both_displays setxkbmap us; cleanup' EXIT  # the next test's desktop types on us
  start_switch_watch
  for how in keymap group; do
    switched=0
    for attempt in $(seq 10); do
      [ "$switched" -lt 3 ] || break
      if [ "$how" = keymap ]; then on_both_displays setxkbmap us
      else on_both_displays setxkbmap -layout us,de; to_watch "lock 0" >/dev/null; fi
      clear_editor
      keyboard_types 0 "qqswitch "
      sleep "$delay"
      # The program's display alone: a keymap loaded on the keyboard's display meanwhile
      # reaches the nested server as a change of its own.
      if [ "$how" = keymap ]; then setxkbmap de; to_watch mark >/dev/null
      else to_watch "lock 1" >/dev/null; fi
      after=$(to_watch count)
      wait_until_quiet text
      got=$(last_line)
      # Fewer presses after the switch than the expansion has characters: it had begun before.
      if [ "$after" -gt 0 ] && [ "$after" -lt "${#switch_expansion}" ]; then
        switched=$((switched + 1))
        check=same
        [ "$how" = group ] || check=same_but_in_flight
        "$check" "the layout switched by $how $after key presses before the end (try $attempt)" \
          "$switch_expansion " "$got"
      elif [ "$after" -eq 0 ]; then delay=$(python3 -c "print(round($delay * 0.6, 3))")
      else delay=$(python3 -c "print(round($delay * 1.5 + 0.005, 3))"); fi
    done
    echo "switches by $how amid the expansion: $switched"
    [ "$switched" -ge 2 ] || fault "only $switched switches by $how came amid the expansion"
  done
  on_both_displays setxkbmap us
  no_key_down "after the layout switches"
  release_keys "$xtest_keyboard"
}

for case in "$@"; do
  [ "$case" = typing ] || [ -n "${editor_pid:-}" ] || open_editor
  [ "$case" = kill ] && case=kill_amid
  echo "== $case (at ${SECONDS} s)"
  "$case"
done
[ "$faults" -eq 0 ] || fail "$faults faults"
