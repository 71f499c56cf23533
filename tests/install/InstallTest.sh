#!/usr/bin/env bash
# What make install puts in place, as a user meets it: staged with DESTDIR
# under the default prefix, the programs run from where they were put, the
# menu entry names the installed database and passes the desktop's checks,
# the icon lies where desktops look for it, and the system service runs the
# installed tessarune-cli on the installed databases.
#
# Usage: InstallTest.sh BUILD
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr/local >/dev/null
root=$stage/usr/local
for file in bin/tessarune-cli bin/tessarune share/tessarune/QQWry.dat share/tessarune/Tessarune.mmdb \
            share/applications/tessarune.desktop \
            share/icons/hicolor/scalable/apps/tessarune.svg include/tessarune.h \
            lib/systemd/system/tessarune.service etc/default/tessarune; do
  [ -e "$root/$file" ] || fail "$file is not installed"
done

[ "$("$root/bin/tessarune-cli" lookup --db "$root/share/tessarune/QQWry.dat" 8.8.8.8)" = "8.8.8.8----美国 Google LLC" ] ||
  fail "the installed tessarune-cli does not answer"
# Without --db, from a folder without a database: the installed samples,
# the MMDB one answering IPv6.
[ "$(cd "$stage" && env -u TESSARUNE_DB XDG_DATA_HOME="$stage/no-data" "$root/bin/tessarune-cli" lookup 8.8.8.8 \
       2001:4860:4860::8888)" = $'8.8.8.8----美国 Google LLC\n2001:4860:4860::8888----美国 Google LLC' ] ||
  fail "the installed tessarune-cli does not find the installed samples"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/tessarune" --help | grep -q -- '--db' ||
  fail "the installed window program does not start"

entry=$root/share/applications/tessarune.desktop
grep -qx 'Exec=tessarune --db "/usr/local/share/tessarune/QQWry.dat"' "$entry" ||
  fail "the menu entry does not open the installed database: $(grep Exec "$entry")"
desktop-file-validate "$entry"

unit=$root/lib/systemd/system/tessarune.service
settings=$root/etc/default/tessarune
for line in 'ExecStart=/usr/local/bin/tessarune-cli serve --listen ${TESSARUNE_LISTEN}' \
            'EnvironmentFile=-/usr/local/etc/default/tessarune' 'ExecReload=/bin/kill -HUP $MAINPID' \
            'DynamicUser=yes' 'ProtectSystem=strict' 'CapabilityBoundingSet='; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks the line $line"
done
grep -qxF 'TESSARUNE_DB=/usr/local/share/tessarune/QQWry.dat:/usr/local/share/tessarune/Tessarune.mmdb' "$settings" ||
  fail "the service's settings do not name the installed databases: $(grep TESSARUNE_DB= "$settings")"
grep -qxF 'TESSARUNE_LISTEN=127.0.0.1:7419' "$settings" || fail "the service's settings name no loopback address"
# The databases the settings name are the ones installed, read through the
# same list the service gets.
db=$(sed -n 's/^TESSARUNE_DB=//p' "$settings")
[ "$(TESSARUNE_DB=${db//\/usr\/local/$root} "$root/bin/tessarune-cli" lookup 2001:4860:4860::8888)" = \
    '2001:4860:4860::8888----美国 Google LLC' ] || fail "the settings' database list does not answer"
# systemd-analyze (where there is one) warns of a key it does not know or a
# value it cannot parse, and checks the program ExecStart names: the unit is
# checked with its paths moved into the staging folder.
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/local/|$root/|g" "$unit" >"$stage/tessarune.service"
  systemd-analyze verify "$stage/tessarune.service" 2>"$stage/verify.txt" && [ ! -s "$stage/verify.txt" ] ||
    fail "systemd-analyze verify: $(cat "$stage/verify.txt")"
fi
echo "ok"
