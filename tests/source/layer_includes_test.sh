#!/usr/bin/env bash
# The sources keep their layers: every layer shares src/ as its include root, so a compiler
# would accept an include of a higher (or a sibling) folder; this check refuses it. It also
# keeps Xlib to the one header that reads it (its `Status` macro would hide the program's
# type), and keeps each platform backend's own folder to itself.
#   layer_includes_test.sh SRC_DIR
set -uo pipefail
src=$1
status=0

# What each folder may include besides itself.
declare -A allowed=(
  [base]=""
  [platform]="base"
  [engine]="platform base"
  [store]="platform base"
  [net]="platform base"
  [ui]="engine store net platform base"
  [app]="ui engine store net platform base"
)

refuse() {
  echo "FAIL: $*" >&2
  status=1
}

for layer in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^#include "([a-z_]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$layer" ] && continue
    [[ " ${allowed[$layer]} " == *" $target "* ]] ||
      refuse "$file:$line: $layer includes $target: $text"
  done < <(grep -rnE '^#include "[a-z_]+/' "$src/$layer")
done

# A backend's folder is included only from inside it.
for backend in x11 fake; do
  while IFS= read -r hit; do
    refuse "$hit: only platform/$backend/ includes platform/$backend/"
  done < <(grep -rnE "^#include \"platform/$backend/" "$src" | grep -v "^$src/platform/$backend/")
done

# Xlib and its extensions come through platform/x11/x11_display.hpp alone.
while IFS= read -r hit; do
  refuse "$hit: include platform/x11/x11_display.hpp instead"
done < <(grep -rnE '^#include <X11/' "$src" | grep -v "^$src/platform/x11/x11_display.hpp:")

[ "$status" -eq 0 ] && echo "ok: every include of $src points down its layers"
exit "$status"
