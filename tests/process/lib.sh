# Shared helpers of the process-level tests: checks that count failures, and the final verdict.
failures=0

check() {  # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

same() { [ "$1" = "$2" ] || { printf '  expected: %s\n  actual:   %s\n' "$2" "$1"; return 1; }; }

contains() { case "$1" in *"$2"*) return 0 ;; esac; printf '  %s\n  lacks: %s\n' "$1" "$2"; return 1; }

finish() { [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }; }
