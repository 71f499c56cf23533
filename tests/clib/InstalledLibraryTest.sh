#!/usr/bin/env bash
# The C library as another program meets it: installed into a prefix of its
# own, found through pkg-config and CMake, its header compiled as C99 and as
# C++, its exports the API alone under their versions, and a C program that
# looks up from four threads printing what tessarune-cli lookup prints, from
# a QQWry file and from a set of it and an MMDB file with IPv6 addresses.
#
# Usage: InstalledLibraryTest.sh BUILD SOURCE TESSARUNE-CLI DATABASE MMDB [FLAGS]
# FLAGS: the sanitizers the library was built with, for the C programs too.
set -euo pipefail
build=$1 source=$2 cli=$3 db=$4 mmdb=$5 flags=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name tessarune.pc)
[ -n "$pc" ] || fail "no tessarune.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir tessarune)

echo "== the header compiles as C99 and as C++"
cc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags tessarune) -x c - <<<'#include <tessarune.h>'
c++ -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags tessarune) -x c++ - <<<'#include <tessarune.h>'

echo "== the library is versioned and exports its API alone"
library=$(readlink -f "$libdir/libtessarune.so")
readelf -d "$library" | grep -q 'SONAME.*libtessarune\.so\.2\]' || fail "SONAME is not libtessarune.so.2"
others=$(nm -D --defined-only "$library" | awk '$2 != "A" && $3 !~ /^tessarune_/ { print $3 }')
[ -z "$others" ] || fail "exports more than its API: $others"
# Each function keeps the version it came with, so that programs linked
# against an earlier library find it.
versions=$(readelf --dyn-syms -W "$library" | awk '$7 != "UND" && $8 ~ /^tessarune_/ { print $8 }')
for name in close edition free_message lib_version lookup lookup_ip open publisher record_count strerror; do
  grep -qx "tessarune_$name@@TESSARUNE_1" <<<"$versions" || fail "tessarune_$name is not under TESSARUNE_1"
done
for name in file_count lookup_ipv6 open_set; do
  grep -qx "tessarune_$name@@TESSARUNE_2.1" <<<"$versions" || fail "tessarune_$name is not under TESSARUNE_2.1"
done

echo "== a C program through pkg-config, four threads, prints what the tool prints"
cc -std=c99 -Wall -Wextra -Werror -D_POSIX_C_SOURCE=200809L $flags -o "$work/lookup" "$source/tests/clib/lookup.c" \
  $(pkg-config --cflags --libs tessarune) -lpthread -Wl,-rpath,"$libdir"
{
  for i in $(seq 1 40000); do
    echo "$((i % 223)).$((i * 7 % 256)).$((i % 13)).$((i % 256))"
    [ $((i % 97)) -eq 0 ] && printf '\n  8.8.8.8 \r\n"1"."0"."0"."1"\nnot an address\n0x72.114.114.114\n'
  done
  printf '240.0.0.1'
} >"$work/lines"
"$cli" lookup --db "$db" <"$work/lines" >"$work/expected"
"$work/lookup" "$db" <"$work/lines" >"$work/actual"
cmp "$work/expected" "$work/actual" || fail "the C program's output differs from tessarune-cli's"
[ "$(wc -l <"$work/actual")" -gt 40000 ] || fail "too few lines"

echo "== the same from a set of the QQWry file and the MMDB file, IPv6 lines too"
{
  cat "$work/lines"
  echo
  # Where the sample holds most IPv6 ranges.
  prefixes=(2001 2400 2401 2606 2804 2a00 2a01 2a02 2a09)
  for i in $(seq 1 10000); do
    printf '%s:%x::%x\n' "${prefixes[i % 9]}" $((i * 131 % 65536)) "$i"
  done
  printf ' 2001:DB8::1%%eth0 \n::ffff:8.8.8.8\nfe80::1\n2001:db8::1::\n'
} >"$work/lines6"
"$cli" lookup --db "$db" --db "$mmdb" <"$work/lines6" >"$work/expected6"
"$work/lookup" "$db" "$mmdb" <"$work/lines6" >"$work/actual6"
cmp "$work/expected6" "$work/actual6" || fail "the C program's output from a set differs from tessarune-cli's"
[ "$(grep -c '^[0-9a-f]*:.*----.' "$work/actual6")" -gt 1000 ] || fail "too few IPv6 lines found"

echo "== a CMake project through find_package(Tessarune)"
cmake -S "$source/tests/clib/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
# One version for the tool, the library and its package.
version=$("$cli" --version | cut -d' ' -f2)
[ "$(pkg-config --modversion tessarune)" = "$version" ] || fail "pkg-config's version is not the tool's $version"
"$work/consumer/consumer" "$db" "$mmdb" | grep -q "^$version [0-9]* 2 " || fail "the CMake consumer did not run"
echo "ok"
