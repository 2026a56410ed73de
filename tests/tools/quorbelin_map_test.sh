#!/usr/bin/env bash
# The dictionary tool as an author runs it: `pack` and `check` warn of every expansion whose
# "$" references type nothing, naming the shorthand, and still do their work; `unpack` refuses
# what is no plain file with one line instead of crashing or blocking.
#   quorbelin_map_test.sh TOOL
set -uo pipefail
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../process/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorbelin-map-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
key=dGVzdCBrZXkgZm9yIHF1b3JiZWxpbiBkYXRhIG1hcHM

# One shorthand per case; the four warned of are the references other than $0.
cat >"$work/words.txt" <<'WORDS'
wow = $0!
dol = costs $$5
cst = it costs $5 each
hm = echo $HOME and ${x}
end = costs $
ok = plain
WORDS
why='($0 types the shorthand, $$ a dollar sign)'
packed=$("$tool" pack -k "$key" -o "$work/map-data/words.map" "$work/words.txt" 2>"$work/pack.err")
status=$?
check "pack succeeds despite the warnings" same "$status" 0
check "pack writes the file" test -s "$work/map-data/words.map"
check "pack reports the shorthands" contains "$packed" "6 shorthands"
check "pack warns of each empty reference with its line" same "$(cat "$work/pack.err")" \
"warning: $work/words.txt:3: shorthand \"cst\": \$5 in its expansion types nothing $why
warning: $work/words.txt:4: shorthand \"hm\": \$HOME, \${x} in its expansion type nothing $why"

"$tool" check -k "$key" "$work/map-data" >"$work/check.out" 2>"$work/check.err"
check "check succeeds despite the warnings" same "$?" 0
check "check warns of the same shorthands" same "$(sort "$work/check.err")" \
"warning: shorthand \"cst\": \$5 in its expansion types nothing $why
warning: shorthand \"hm\": \$HOME, \${x} in its expansion type nothing $why"

mkfifo "$work/fifo.map"
for target in "$work/map-data" "$work/fifo.map"; do
  output=$(timeout 10 "$tool" unpack -k "$key" "$target" 2>&1)
  status=$?
  check "unpack of $(basename "$target") fails at once" same "$status" 1
  check "unpack of $(basename "$target") names it once" same "$(grep -c "$target" <<<"$output")" 1
  check "unpack of $(basename "$target") says why" contains "$output" "Refused $target: it is"
done
check "unpack of the packed file shows its expansion" \
  contains "$("$tool" unpack -k "$key" "$work/map-data/words.map")" '"o>": "it costs $5 each"'
finish
