#!/usr/bin/env bash
# Something other than a letter pressed right after a long expansion's trigger (1,600
# characters, typed in pieces over 50-100 ms), on the road the desktop gives: a keyboard
# device's keys under `scripts/test-desktop.sh run --keyboard`, another program's XTest keys
# otherwise. The target is an xterm in raw mode that records every byte it is sent, and when:
#   ctrl, alt      Ctrl or Alt tapped: none of the expansion's letters arrives as a Ctrl or
#                  Alt letter; what arrives of it is a beginning of it;
#   ctrl_s         Ctrl+S: its one 0x13 and a beginning of the expansion;
#   backspace      the Backspace takes the expansion's last character, as if typed after it;
#   home, left,    a beginning of the expansion, then the key's bytes, and nothing of the
#   return, tab,   program's typing after them (nothing typed after a caret move or a new
#   f3             line); F3 also switches the program off, which `so btw` shows, and on again;
#   switch         another program activates a second xterm: nothing of the expansion
#                  reaches it;
#   spanning       `bt` in one xterm and, at once after a switch, `w ` in another: no
#                  expansion and no Backspace in the second.
# The program sends its typing in pieces of up to 100 key events, holding the server for each,
# and looks at what the user did before each piece, the last time with the server held: so no
# byte of its typing may follow another program's key (or reach the other window). A keyboard
# device's keys the program holds while it types and plays back after: on the keyboard road a
# key pressed amid the expansion (by when it was pressed) comes after all of it, and acts there.
# A try whose key came after the expansion (by the recorder's clock) tests nothing and says
# so; each case says how many of its tries landed amid the expansion. Every case runs to the
# end, so that one run shows each fault.
#   interruptions_e2e.sh QUORBELIN EDITOR RUNTIME_DIR [CASE...]   (under scripts/test-desktop.sh;
#     EDITOR only keeps the command line of long_expansion_e2e.sh: every case types into xterm)
set -euo pipefail
quorbelin=$1 runtime=$3  # $2, the editor, is not typed into
shift 3
[ $# -gt 0 ] || set -- ctrl ctrl_s alt backspace home left return tab f3 switch spanning
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"

expansion=$(long_expansion 1600)
printf '%s' "$expansion" >"$work/expansion.txt"
cp "$here/dictionary.tsv" "$work/dictionary.tsv"
printf 'zzlong\t%s\n' "$expansion" >>"$work/dictionary.tsv"
prepare_app "$runtime" "$work/dictionary.tsv" xterm
echo "keys from: $(road)"

no_key_down() {
  local down
  down=$(keys_down "$xtest_keyboard" | tr '\n' ' ')
  [ -z "$down" ] || fault "$1: keys left down on the XTest keyboard: $down"
}
size() { stat -c %s "$1"; }
# settle FILE: waits until FILE has not grown for 0.5 s (at most 20 s).
settle() {
  local before now quiet=0
  before=$(size "$1")
  for _ in $(seq 200); do
    sleep 0.1
    now=$(size "$1")
    if [ "$now" = "$before" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -lt 5 ] || return 0
    else
      quiet=0 before=$now
    fi
  done
}

# The recorder that runs in each raw xterm: the bytes into FILE, and after each read the
# bytes so far and the monotonic time into FILE.times, so that a try can tell whether its
# key came before, amid or after the expansion. With `focus`, xterm also reports losing the
# focus (ESC [ O), the moment of a switch. FILE appears once it reads.
cat >"$work/record.py" <<'PY'
import os, sys, time
if sys.argv[2:] == ['focus']:
    os.write(1, b'\x1b[?1004h')
with open(sys.argv[1] + '.times', 'w', buffering=1) as times, open(sys.argv[1], 'wb', buffering=0) as out:
    total = 0
    while chunk := os.read(0, 65536):
        now = time.monotonic()
        out.write(chunk)
        total += len(chunk)
        times.write(f'{total} {now:.6f}\n')
PY

# The judge of one try: judge.py RULE SENDS OFFSET SLACK FILE EXPANSION_FILE prints
# "LANDING VERDICT FROM TO DETAIL": LANDING before, amid or after (the key against the
# program's typing), VERDICT ok or FAIL, FROM and TO the whole expansion's typing in ms after
# the trigger (- unless it arrived whole). FILE must hold the shorthand as typed,
# then the program's typing (6 erasures, then the expansion or a beginning of it) with the
# key's bytes (SENDS: its choices, comma-separated, in Python's escapes; empty for a key that
# sends none) once among it. OFFSET: seconds from the shorthand's last letter to the key, or
# - for the moment the key's bytes arrived (a terminal's own report, which no program holds
# back). SLACK: the most bytes of the program's typing that may follow the key, or come other
# than the expansion's at the end (typed under a modifier). RULE:
#   prefix        the key's bytes anywhere;
#   last          the key's bytes once, after all of the program's typing but SLACK bytes;
#   last_or_none  the same, or the key's bytes not at all;
#   erases        what the terminal shows is the expansion without its last character.
# With KEYS_HELD=1 (a keyboard device's keys, which the program holds), a key is placed by when
# it was pressed, and one pressed amid the expansion must follow all of it.
cat >"$work/judge.py" <<'PY'
import os, sys
rule, sends, offset, slack, path, expansion_path = sys.argv[1:7]
held = os.environ.get('KEYS_HELD') == '1' and offset != '-'
slack = int(slack)
expansion = open(expansion_path, 'rb').read()
shorthand = b'zzlong'
program = b'\x7f' * len(shorthand) + expansion
data = open(path, 'rb').read()
stamps = [(int(n), float(t)) for n, t in (line.split() for line in open(path + '.times'))]
keys = [k.encode().decode('unicode_escape').encode('latin-1') for k in sends.split(',') if k]

def time_of(i):
    return next(t for n, t in stamps if n > i)

def show(at):
    start = max(0, at - 24)
    return f'{len(data)} bytes, from {start}: {data[start:start + 64]!r}'

def render(b):
    out = bytearray()
    for c in b:
        if c in (0x7f, 0x08):
            del out[-1:]
        else:
            out.append(c)
    return bytes(out)

def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))

def report(landing, verdict, detail, whole=None):
    print(landing, verdict, *(whole or ('-', '-')), detail)
    sys.exit(0)

# Focus reports from before the typing (the window made active) are no part of it.
base = 0
while data[base:base + 3] in (b'\x1b[I', b'\x1b[O'):
    base += 3
start = base + len(shorthand)
if data[base:start] != shorthand:
    if any(data[base:].startswith(shorthand[:n] + key) for key in keys for n in range(len(shorthand))):
        report('early', '-', f'the key\'s bytes came amid the shorthand: {show(0)}')
    report('before', 'FAIL', f'the shorthand did not arrive as typed: {show(0)}')
rest = data[start:]
t_trigger = time_of(start - 1)

# Every way to read the rest as the program's typing with the key's bytes once inside it
# (at AT; None: not at all), the ones that fit the rule first.
readings = []
for key in keys:
    at = rest.find(key)
    while at >= 0:
        typed = rest[:at] + rest[at + len(key):]
        if program.startswith(typed):
            readings.append((typed, at, key))
        at = rest.find(key, at + 1)
if program.startswith(rest):
    readings.append((rest, None, b''))
rule_fits = {
    'prefix': lambda typed, at: at is not None or not keys,
    'last': lambda typed, at: at is not None and len(typed) - at <= slack,
    'last_or_none': lambda typed, at: at is None or len(typed) - at <= slack,
    'erases': lambda typed, at: True,
}[rule]
fits = lambda typed, at: rule_fits(typed, at) and (not held or typed == program)
readings.sort(key=lambda r: (not fits(r[0], r[1]), -(r[1] or 0)))
if readings:
    typed, at, key = readings[0]
else:
    # No reading: take the key out where it first shows, for the timing and the message
    # (a Backspace after the program's own six).
    typed = None
    skip = lambda k: len(shorthand) if k == b'\x7f' else 0
    at, key = next(((rest.find(k, skip(k)), k) for k in keys if k in rest[skip(k):]), (None, b''))
# Where the program's bytes are in the file, the key's left out.
own = [start + i for i in range(len(rest)) if at is None or not at <= i < at + len(key)]
whole = typed == program

# The moment the key's bytes arrived where there are any (a keyboard device's keys reach the
# server later than they were sent, and in bursts), else the moment it was sent.
if at is not None and not held:
    t_key = time_of(start + at)
elif offset == '-':
    t_key = None
else:
    t_key = t_trigger + float(offset)
ms = lambda t: round((t - t_trigger) * 1000)
if not own:
    landing, when = 'before', 'the shorthand stayed as typed'
    # The program begins within a few ms of the trigger: a key this much later cannot have
    # kept it from beginning, so the trigger was lost.
    if t_key is not None and t_key - t_trigger > 0.03:
        report('amid', 'FAIL', f'{when}: the program typed nothing, though interrupted only {ms(t_key)} ms'
               f' after the trigger; arrived: {show(0)}')
else:
    t0, t1 = time_of(own[0]), time_of(own[-1])
    moment = ('nothing pressed' if t_key is None and not keys else
              'interrupted at an unknown moment' if t_key is None else f'interrupted {ms(t_key)} ms')
    when = f'{moment} after the trigger, the typing {ms(t0)} to {ms(t1)} ms after it'
    if typed is not None and at is not None and 0 < at < len(typed):
        landing = 'amid'  # by the bytes
    elif at == 0 or t_key is not None and t_key < t0:
        landing = 'before'
    # A key at the last few ms cannot be told from one just after: the clocks are not that close.
    elif whole and (t_key is None or t_key > t1 - 0.005):
        landing = 'after'
    else:
        landing = 'amid'
times = (ms(t0), ms(t1)) if whole else None

if rule == 'erases':
    shown = render(data[base:])
    detail = f'{when}; {data.count(0x7f)} Backspaces in all, the terminal shows {len(shown)} characters'
    if shown == expansion[:-1]:
        report(landing, 'ok', detail, times)
    d = first_difference(expansion[:-1], shown)
    report(landing, 'FAIL', f'{detail}, not the expansion without its last ({len(expansion) - 1}),'
           f' first difference at {d}: expected {expansion[:-1][max(0, d - 20):d + 40]!r},'
           f' shown {shown[max(0, d - 20):d + 40]!r}')
if typed is None:
    without_key = rest if at is None else rest[:at] + rest[at + len(key):]
    d = first_difference(program, without_key)
    # Typed under a modifier that landed inside a piece: the rest of that piece, then nothing.
    if rule == 'prefix' and len(without_key) - d <= slack:
        report(landing, 'ok', f'{when}; {max(0, d - len(shorthand))} characters of the expansion, then'
               f' {len(without_key) - d} bytes of one piece typed under the key')
    odd = sorted({f'{c:#04x}' for c in without_key[d:] if c < 0x20 or c >= 0x7f})
    report(landing, 'FAIL', f'{when}; the typing, the key\'s bytes left out, differs from the erasures and the'
           f' expansion at byte {d} after the shorthand (then bytes outside them: {" ".join(odd) or "none"});'
           f' arrived: {show(start + d)}')
characters = max(0, len(typed) - len(shorthand))
where = ('nothing after them' if t_key is None and not keys else
         'the key sends nothing' if not keys else 'no key bytes' if at is None else
         'the key bytes after them' if at == len(typed) else
         f'the key bytes after {at - len(shorthand)} of them, {len(typed) - at} bytes of one piece'
         ' after the key' if at >= len(shorthand) else
         f'the key bytes after {at} erasures')
detail = f'{when}; {characters} of {len(expansion)} characters of the expansion, {where}'
if fits(typed, at):
    report(landing, 'ok', detail, times)
if at is None:
    report(landing, 'FAIL', f'{detail}: the key\'s bytes never arrived')
report(landing, 'FAIL', f'{detail}: {len(typed) - at} bytes of the program\'s typing came after the key:'
       f' {show(start + at)}')
PY

# The debug log's lines: how many say TEXT, and whether there are more than N.
log_count() { grep -a -c -F "$1" "$work/quorbelin.log" || true; }
more_in_log() { [ "$(log_count "$1")" -gt "$2" ]; }
switched_on() {
  [ "$(grep -a -o -E 'Quorbelin (Activated|Inactive)' "$work/quorbelin.log" | tail -n 1)" = "Quorbelin Activated" ]
}
# since FILE OFFSET: the bytes FILE got after its first OFFSET; rendered_since: what a
# terminal shows of them, Backspaces applied.
since() { tail -c +$(($2 + 1)) "$1"; }
rendered_since() {
  "$python" -c 'import sys; out = []
for c in open(sys.argv[1], "rb").read()[int(sys.argv[2]):].decode("latin-1"):
    out = out[:-1] if c in "\x7f\b" else out + [c]
print("".join(out), end="")' "$1" "$2"
}
# bytes_of FILE: the bytes FILE got, for a message.
bytes_of() { "$python" -c 'import sys; b = open(sys.argv[1], "rb").read(); print(len(b), "bytes:", repr(b[:80]))' "$1"; }

# start_raw_xterm OUTPUT TITLE [focus]: starts xterm in raw mode recording every byte it is
# sent into OUTPUT (Alt sends ESC first, so that an Alt letter shows) and makes it the active
# window once the program has seen it; sets raw_pid and raw_window.
start_raw_xterm() {
  local seen
  seen=$(log_count "Window Change buffer sense")
  xterm -xrm 'XTerm*metaSendsEscape: true' -title "$2" \
    -e sh -c "stty raw -echo; exec '$python' '$work/record.py' '$1' ${3:-}" &
  raw_pid=$!
  background+=("$raw_pid")
  wait_for "the xterm window" xdotool search --name "^$2\$"
  raw_window=$(xdotool search --name "^$2\$" | head -1)
  wait_for "the xterm's recorder" test -e "$1"
  activate "$raw_window"
  wait_for "the program to see the xterm" more_in_log "Window Change buffer sense" "$seen" ||
    fault "the program never saw the xterm $2"
}
# close_window PID: ends a window started here; forget PID: the clean-up leaves PID alone,
# as a process that has ended.
close_window() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  forget "$1"
}
forget() {
  local kept=() pid
  for pid in "${background[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  background=("${kept[@]}")
}

# The cases that press a key right after the shorthand: the key (held 40 ms, as a person's
# is), the bytes xterm sends for it, and the rule it is judged by. `switch` presses none:
# another program activates a second xterm, and the first one's report of losing the focus
# stands for the key.
#   CASE       KEY         SENDS                 RULE
cases='
ctrl       Control_L   -                     prefix
ctrl_s     ctrl+s      \x13                  prefix
alt        Alt_L       -                     prefix
backspace  BackSpace   \x7f                  erases
home       Home        \x1b[H,\x1bOH         last_or_none
left       Left        \x1b[D,\x1bOD         last_or_none
return     Return      \r                    last
tab        Tab         \t                    last
f3         F3          \x1bOR,\x1b[13~       last_or_none
switch     -           \x1b[O                prefix
'
switch_sleeps=(0.02 0.015 0.03 0.01 0.025 0.035)
tries=3       # tries amid the expansion that each case wants
most_tries=6  # tries before a case gives up on landing amid it

# When the program types the expansion, in ms after the trigger, as last seen whole: the
# tries aim their keys at points across its first half, where they land amid it even when
# the next typing is quicker.
typing_from=5 typing_to=70
# judge RULE SENDS OFFSET SLACK FILE: sets landing, verdict and detail from the judge's line; a
# whole expansion moves the aim.
judge() {
  local from to
  local line
  local held=0
  [ "$(road)" = XTest ] || held=1
  line=$(KEYS_HELD=$held "$python" "$work/judge.py" "$@" "$work/expansion.txt") || line="before FAIL - - the judge could not read $5"
  read -r landing verdict from to detail <<<"$line"
  [ "$from" = - ] || typing_from=$from typing_to=$to
}
# aim TRY: the chain's sleep before the key and the key's offset from the trigger, in s.
aim() {
  "$python" -c 'import sys; t, a, b = map(int, sys.argv[1:])
sleep = (a + (b - a) * (0.3, 0.5, 0.15, 0.4, 0.05, 0.25)[(t - 1) % 6]) / 1000
print(f"{sleep:.3f} {sleep + 0.002:.3f}")' "$1" "$typing_from" "$typing_to"  # + the chain's --delay 2
}

# The expansion alone, no key after it: the shorthand, six Backspaces and the expansion,
# byte for byte, as the cases' judge expects them; its timing is the first aim.
alone() {
  local file=$work/alone.txt landing verdict detail
  start_raw_xterm "$file" "interruptions-e2e-alone-$$"
  keyboard key --delay 2 z z l o n g
  settle "$file"
  running "the expansion alone"
  judge last_or_none '' - 0 "$file"
  if [ "$verdict" = ok ] && [ "$landing" = after ]; then
    echo "ok: the expansion alone: $detail"
  else
    fault "the expansion alone: $detail"
  fi
  no_key_down "the expansion alone"
  release_keys "$xtest_keyboard"
  close_window "$raw_pid"
}

# press CASE TRY: one try of a case of the table; its xterm stays open (raw_pid, file).
press() {
  local case=$1 try=$2 key sends rule other="" other_window other_pid switcher delay offset inactive
  local landing verdict detail
  read -r _ key sends rule < <(awk -v c="$case" '$1 == c' <<<"$cases")
  [ "$sends" = - ] && sends=
  file=$work/$case-$try.txt
  if [ "$case" = switch ]; then
    other=$work/$case-$try-other.txt
    start_raw_xterm "$other" "interruptions-e2e-$case-$try-other-$$"
    other_window=$raw_window other_pid=$raw_pid
    start_raw_xterm "$file" "interruptions-e2e-$case-$try-$$" focus
    # Another program's switch, started with the typing of the shorthand: a switch takes
    # tens of ms to reach the windows while the program types, so it waits at most 25 ms.
    { sleep "${switch_sleeps[$(((try - 1) % 6))]}"; xdotool windowactivate "$other_window" 2>/dev/null || true; } &
    switcher=$!
    background+=("$switcher")
    keyboard key --delay 2 z z l o n g
    wait "$switcher" || true
    forget "$switcher"
    offset=-
  else
    start_raw_xterm "$file" "interruptions-e2e-$case-$try-$$"
    read -r delay offset < <(aim "$try")
    inactive=$(log_count "Quorbelin Inactive")
    keyboard key --delay 2 z z l o n g sleep "$delay" keydown "$key" sleep 0.04 keyup "$key"
  fi
  settle "$file"
  [ -z "$other" ] || settle "$other"
  running "$case (try $try)"
  judge "$rule" "$sends" "$offset" 0 "$file"
  landings[$landing]=$((landings[$landing] + 1))
  if [ "$landing" = after ]; then
    echo "came after the expansion: $case (try $try): $detail"
  elif [ "$landing" = early ]; then
    echo "came before the trigger: $case (try $try): $detail"
  elif [ "$verdict" = ok ]; then
    echo "ok: $case (try $try, $landing): $detail"
  else
    fault "$case (try $try, $landing): $detail"
  fi
  if [ -n "$other" ] && [ "$landing" != early ]; then
    if [ "$(size "$other")" -gt 0 ]; then
      fault "$case (try $try): the other xterm got $(bytes_of "$other")"
    else
      echo "ok: $case (try $try): nothing reached the other xterm"
    fi
  fi
  [ -z "$other" ] || close_window "$other_pid"
  [ "$case" != f3 ] || switched_off_by_f3 "$file" "$case (try $try)"
  no_key_down "$case (try $try)"
  release_keys "$xtest_keyboard"
}

# switched_off_by_f3 FILE WHAT: after an F3 amid the expansion the program is off (its debug
# log has more switch-offs than `inactive`, as before the try, and `btw` stays as typed), and
# F3 puts it on again; if it does not, the program starts afresh, so that the next case
# begins with it on.
switched_off_by_f3() {
  local from
  if more_in_log "Quorbelin Inactive" "$inactive"; then
    echo "ok: $2: the debug log shows the program switched off"
  else
    fault "$2: the debug log shows no switch off after F3"
  fi
  from=$(size "$1")
  keyboard_types 30 "so btw "
  settle "$1"
  same "$2: typed while off" "so btw " "$(since "$1" "$from")"
  if ! switched_on; then
    keyboard key F3
    wait_for "the program to switch on again" switched_on || fault "$2: a second F3 did not switch the program on"
    settle "$1"
  fi
  from=$(size "$1")
  keyboard_types 30 "btw "
  settle "$1"
  same "$2: typed after F3 again" "by the way " "$(rendered_since "$1" "$from")"
  switched_on || restart
}

# restart: the program afresh (killed if it does not end within 5 s).
restart() {
  kill "$program_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  forget "$program_pid"
  release_keys "$xtest_keyboard"
  start_program "$quorbelin"
}
# running WHAT: if the program has ended (aborted, say), a fault with its log's last lines,
# and the program afresh.
running() {
  local status=0
  ! kill -0 "$program_pid" 2>/dev/null || return 0
  wait "$program_pid" 2>/dev/null || status=$?
  forget "$program_pid"
  fault "$1: the program has ended (status $status); its log ends: $(tail -n 4 "$work/quorbelin.log" | tr -c '[:print:]' ' ')"
  release_keys "$xtest_keyboard"
  start_program "$quorbelin"
}
# still_expands CASE: after a case, `btw` typed on in its last xterm still expands; if it
# does not, the program starts afresh, so that one case's fault does not spill into the next.
still_expands() {
  local from shown
  from=$(size "$file")
  keyboard_types 30 " btw "
  settle "$file"
  shown=$(rendered_since "$file" "$from")
  if [ "$shown" = " by the way " ]; then
    echo "ok: after $1, btw typed on expands"
  else
    fault "after $1, btw typed on no longer expands: the terminal shows ${shown@Q}; the program starts afresh"
    restart
  fi
}

# keys CASE: the tries of one case of the table, until enough landed amid the expansion.
keys() {
  local try=0
  declare -gA landings=([early]=0 [before]=0 [amid]=0 [after]=0)
  while [ "${landings[amid]}" -lt "$tries" ] && [ "$try" -lt "$most_tries" ]; do
    [ "$try" = 0 ] || close_window "$raw_pid"
    try=$((try + 1))
    press "$1" "$try"
  done
  still_expands "$1"
  close_window "$raw_pid"
  local early=
  [ "${landings[early]}" = 0 ] || early=", ${landings[early]} before the trigger"
  echo "$1: ${landings[amid]} of $try tries landed amid the expansion," \
    "${landings[before]} before it began, ${landings[after]} after it$early"
  [ "${landings[amid]}" -gt 0 ] || fault "$1: no try landed amid the expansion"
}

# spanning: `bt` typed in one xterm, then at once after another program's switch `w ` in a
# second one that already holds `hello `: a shorthand spanning the two would erase into it.
spanning() {
  local try first second first_pid second_pid second_window
  for try in $(seq "$tries"); do
    second=$work/spanning-$try-second.txt
    first=$work/spanning-$try-first.txt
    start_raw_xterm "$second" "interruptions-e2e-spanning-$try-second-$$"
    second_pid=$raw_pid second_window=$raw_window
    keyboard_types 30 "hello "
    settle "$second"
    start_raw_xterm "$first" "interruptions-e2e-spanning-$try-first-$$"
    first_pid=$raw_pid
    keyboard_types 30 "bt"
    xdotool windowactivate --sync "$second_window" >/dev/null 2>&1 || true
    keyboard_types 0 "w "
    settle "$second"
    settle "$first"
    running "spanning (try $try)"
    if [ "$(cat "$first")" != bt ] && [ "$(head -c 3 "$first")" = btw ]; then
      echo "came before the switch: spanning (try $try): the typing reached the first xterm: $(bytes_of "$first")"
    else
      same "spanning (try $try): the first xterm" "bt" "$(cat "$first")"
      same "spanning (try $try): the second xterm" "hello w " "$(cat "$second")"
    fi
    no_key_down "spanning (try $try)"
    release_keys "$xtest_keyboard"
    close_window "$first_pid"
    close_window "$second_pid"
  done
}

start_program "$quorbelin"
echo "== the expansion alone (at ${SECONDS} s)"
alone
for case in "$@"; do
  echo "== $case (at ${SECONDS} s)"
  if [ "$case" = spanning ]; then spanning
  elif awk -v c="$case" '$1 == c { found = 1 } END { exit !found }' <<<"$cases"; then keys "$case"
  else fault "no case $case"; fi
done
echo "done at ${SECONDS} s"
[ "$faults" -eq 0 ] || fail "$faults faults"
