#!/usr/bin/env bash
# The program's command line as a user meets it: version, help and a rejected option.
set -u
program=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # arguments...: sets code, out, err
  "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

run -V
check "-V exits with 0" same "$code" 0
check "-V prints name and version" same "$out" "quorbelin 2.3.2"
check "-V prints nothing on standard error" same "$err" ""

run --help
check "--help exits with 0" same "$code" 0
check "--help shows the description" contains "$out" "Simple program to greet a person"
check "--help shows -d for --debug" contains "$out" "-d,--debug"
check "--help shows -d for --dev" contains "$out" "-d,--dev"

for rejected in --other extra; do
  run "$rejected"
  check "$rejected exits with 2" same "$code" 2
  check "$rejected leaves standard output empty" same "$out" ""
  check "$rejected names the argument on standard error" contains "$err" "$rejected"
  check "$rejected points to --help" contains "$err" "--help"
done
finish
