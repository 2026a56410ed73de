#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` makes quorbelin_<version>_amd64.deb, which declares its
# dependencies, holds the program, its runtime folder, the launcher with its icons and the
# system autostart entry (a configuration file of the package), all naming /usr/bin/quorbelin.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/out/quorbelin_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"
ok "cpack made $(basename "$deb")"

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/quorbelin ./usr/bin/quorbelin-map ./usr/share/quorbelin/quorbelin.conf \
    ./usr/share/quorbelin/map-data/dictionary.map ./usr/share/quorbelin/images/logo.png \
    ./usr/share/quorbelin/images/error-icon.png ./usr/share/applications/quorbelin.desktop \
    ./usr/share/icons/hicolor/16x16/apps/quorbelin.png ./usr/share/icons/hicolor/128x128/apps/quorbelin.png \
    ./etc/xdg/autostart/quorbelin.desktop; do
  grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
done
grep -q '^\./usr/local/\|_CPack_Packages\|/tmp/' <<<"$listing" && fail "files outside /usr and /etc: $listing"
ok "dpkg-deb -c lists the program, the dictionary tool, its runtime folder, launcher, icons and autostart entry"

depends=$(dpkg-deb -f "$deb" Depends)
for package in xdg-utils libfltk1.3 libsqlite3-0 libcurl4 libssl3 libxtst6; do
  grep -q "\\b$package\\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
ok "Depends: $depends"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/xdg/autostart/quorbelin.desktop ||
  fail "the autostart entry is not a conffile"

dpkg-deb -x "$deb" "$work/root"
launcher=$work/root/usr/share/applications/quorbelin.desktop
autostart=$work/root/etc/xdg/autostart/quorbelin.desktop
desktop-file-validate "$launcher" "$autostart" || fail "desktop-file-validate"
[ "$(grep '^Exec=' "$launcher")" = "Exec=/usr/bin/quorbelin" ] || fail "launcher: $(grep '^Exec=' "$launcher")"
[ "$(grep '^Exec=' "$autostart")" = "Exec=/usr/bin/quorbelin --autostart" ] ||
  fail "autostart entry: $(grep '^Exec=' "$autostart")"
# `apt remove` leaves the autostart entry (a conffile): its TryExec makes desktops skip it.
for entry in "$launcher" "$autostart"; do
  [ "$(grep '^TryExec=' "$entry")" = "TryExec=/usr/bin/quorbelin" ] ||
    fail "$(basename "$(dirname "$entry")")/$(basename "$entry") lacks TryExec=/usr/bin/quorbelin"
done
ok "the launcher and the autostart entry are valid, run /usr/bin/quorbelin and are skipped without it"
