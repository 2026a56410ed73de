#!/usr/bin/env bash
# The end-to-end typing bench: prepares the program's folder (a configuration with a key of
# its own, the bench dictionary packed into map-data/, a database that selects the bench's
# window) and runs typing_e2e_bench on the built program.
#   scripts/test-desktop.sh run -- bench/typing_e2e_bench.sh [BUILD_DIR]   (build/normal)
#   scripts/test-desktop.sh run --keyboard -- bench/typing_e2e_bench.sh [BUILD_DIR]
#                                   (the same, typed through a keyboard device)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "needs an X display" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app=$work/app
mkdir -p "$app/map-data" "$app/db"
cp -r "$build/run/images" "$app/images"
key_text=$(head -c 32 /dev/urandom | base64 | cut -c1-43)
sed "s|^data_map_key_text = .*|data_map_key_text = $key_text|" "$build/run/quorbelin.conf" >"$app/quorbelin.conf"

# The dictionary: a 10-character expansion for the latency, expansions of 100, 1,000 and
# 5,000 characters (capitals and commas, so Shift changes too) for the rates, and short ones
# for the shorthand-rich text. No sentence ends: the capital rule stays out of the way.
python3 - "$app/shorthands.tsv" <<'PY'
import sys
sentence = "Quorbelin types this Long text, with Capitals and commas, for the Bench "
def text(n):
    t = (sentence * (n // len(sentence) + 1))[:n]
    return t[:-1] + "x"
rows = [("btw", "by the way"), ("zqa", text(100)), ("zqb", text(1000)), ("zqc", text(5000)),
        ("omw", "on my way"), ("tyvm", "thank you very much"), ("brb", "be right back"),
        ("idk", "i do not know"), ("imo", "in my opinion")]
with open(sys.argv[1], "w") as out:
    for shorthand, expansion in rows:
        out.write(f"{shorthand}\t{expansion}\n")
PY
python3 "$root/tests/e2e/pack_test_dictionary.py" "$app/shorthands.tsv" "$key_text" "$app/map-data/bench.map"
sqlite3 "$app/db/application.v2.4.db" \
  "CREATE TABLE softwares_list (name TEXT,label TEXT,active BOOLEAN);
   INSERT INTO softwares_list VALUES ('typing_e2e_bench','Typing bench','true');"
# QUORBELIN=PATH measures another build of the program with the same bench.
"$build/bench/typing_e2e_bench" "${QUORBELIN:-$build/src/quorbelin}" "$app"
