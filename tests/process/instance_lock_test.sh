#!/usr/bin/env bash
# A second start in the folder of a running copy is refused and leaves the first one alone; a
# start without a data folder is refused before anything else; a data folder and lock file
# that others may open are made private, even by a start that is then refused.
set -u
program=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
first=
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Whether process $1 holds a lock on quorbelin.lock (read from the kernel, so that looking
# never takes the lock itself).
holds_lock() {
  [ -e quorbelin.lock ] || return 1
  local inode
  inode=$(stat -c %i quorbelin.lock)
  grep -Eq "FLOCK +ADVISORY +WRITE +$1 +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks
}

"$program" --dev --debug >first.out 2>first.err </dev/null &
first=$!
for _ in $(seq 200); do holds_lock "$first" && break; kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
check "the first copy takes the lock" holds_lock "$first"

"$program" --dev --debug >second.out 2>second.err </dev/null
check "a second copy with --dev --debug exits with 1" same "$?" 1
check "it prints its options" same "$(cat second.out)" \
  "args: Args { debug: true, local: false, autostart: false, dev: true }"
check "it reports the running copy" same "$(cat second.err)" \
  'Error: Custom { kind: AddrInUse, error: "Quorbelin already Running." }'

"$program" --dev >third.out 2>third.err </dev/null
check "without --debug it exits with 1 too" same "$?" 1
check "and prints nothing" same "$(cat third.out third.err)" ""

check "the first copy still runs" kill -0 "$first"
check "and still holds the lock" holds_lock "$first"
check "it printed its own options first" same "$(head -1 first.out)" \
  "args: Args { debug: true, local: false, autostart: false, dev: true }"

env -u XDG_DATA_HOME -u HOME "$program" --debug >nodata.out 2>nodata.err </dev/null
check "with no data folder the start exits with 1" same "$?" 1
check "and says why" same "$(cat nodata.err)" \
  'Error: Custom { kind: AddrNotAvailable, error: "Fail to access APPDATA dir." }'

# What older copies left: a data folder others may enter and a lock file they may open, which
# is all another user needs to hold the lock. Held here through a read-only descriptor.
mkdir -m 0755 data data/Quorbelin
install -m 0644 /dev/null data/Quorbelin/quorbelin.lock
exec 9<data/Quorbelin/quorbelin.lock
flock -n 9 || { echo "FAIL the test cannot hold the lock itself"; exit 1; }
XDG_DATA_HOME="$work/data" "$program" --debug >held.out 2>held.err </dev/null
check "a lock held through a read-only descriptor refuses the start" same "$?" 1
check "as a running copy" same "$(cat held.err)" \
  'Error: Custom { kind: AddrInUse, error: "Quorbelin already Running." }'
exec 9<&-
check "the data folder is made private" same "$(stat -c %a data/Quorbelin)" 700
check "and so is the lock file" same "$(stat -c %a data/Quorbelin/quorbelin.lock)" 600
finish
