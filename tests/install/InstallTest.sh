#!/usr/bin/env bash
# What make install puts in place, as a user meets it: staged with DESTDIR
# under the default prefix, the programs run from where they were put, the
# menu entry names the installed database and passes the desktop's checks,
# and the icon lies where desktops look for it.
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
            share/icons/hicolor/scalable/apps/tessarune.svg include/tessarune.h; do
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
echo "ok"
