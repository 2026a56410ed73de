#!/usr/bin/env bash
# The end-to-end typing bench: prepares the program's folder (the end-to-end tests' steps: a
# configuration with a key of its own, the bench dictionary packed into map-data/, a database
# that selects the bench's window) and runs typing_e2e_bench on the built program.
#   scripts/test-desktop.sh run -- bench/typing_e2e_bench.sh [BUILD_DIR [CASE...]]   (build/normal)
#   scripts/test-desktop.sh run --keyboard -- bench/typing_e2e_bench.sh [BUILD_DIR [CASE...]]
#                                   (the same, typed through a keyboard device)
# CASE: rates latency texts typing-on stops kills interruptions mixed-rates (all by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/normal}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "needs an X display" >&2; exit 1; }
source "$root/tests/e2e/e2e_lib.sh"

# The dictionary: a 10-character expansion for the latency, expansions of 100, 1,000 and
# 5,000 characters (capitals and commas, so Shift changes too) for the rates, one of 1,600
# for typing on, kills, stops, interruptions and running text amid it, one of 1,000 characters that no key
# of the us layout makes, and short ones for the shorthand-rich text. No sentence ends: the
# capital rule stays out of the way.
python3 - "$work/shorthands.tsv" <<'PY'
import sys
sentence = "Quorbelin types this Long text, with Capitals and commas, for the Bench "
def text(n):
    t = (sentence * (n // len(sentence) + 1))[:n]
    return t[:-1] + "x"
rows = [("btw", "by the way"), ("zqa", text(100)), ("zqb", text(1000)), ("zqc", text(5000)),
        ("zqd", text(1600)), ("omw", "on my way"), ("tyvm", "thank you very much"), ("brb", "be right back"),
        ("idk", "i do not know"), ("imo", "in my opinion"),
        ("zqe", ("\u00e9\u00e0\u00e7\u00f1\u00fc\u00f6\u00df\u00f8\u00e5\u00e6 \u00bd\u00bf\u00a9 " * 80)[:999] + "\u00e9")]
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for shorthand, expansion in rows:
        out.write(f"{shorthand}\t{expansion}\n")
PY
# The program's folder selects the bench's window; the bench reads the shorthands there.
prepare_app "$build/run" "$work/shorthands.tsv" typing_e2e_bench
cp "$work/shorthands.tsv" "$app/shorthands.tsv"
# QUORBELIN=PATH measures another build of the program with the same bench.
"$build/bench/typing_e2e_bench" "${QUORBELIN:-$build/src/quorbelin}" "$app" "${@:2}"
