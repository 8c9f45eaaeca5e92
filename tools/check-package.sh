#!/usr/bin/env bash
# Packages once and checks the package: its file list, its version and its
# dependencies; then installs into a staging folder and uninstalls again,
# checking that nothing installed is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."

make package
deb=$(ls build/qfconvert_*.deb)
version=$(build/qfconvert --version | sed 's/^qfconvert //')
arch=$(dpkg --print-architecture)
[ "$deb" = "build/qfconvert_${version}_${arch}.deb" ] || { echo "package named $deb, not for $version on $arch"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version differs from --version"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || { echo "Depends lacks the curses library"; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/qfconvert ./usr/share/doc/qfconvert/LICENSE \
  ./usr/share/doc/qfconvert/README.md ./usr/share/man/man1/qfconvert.1.gz)
if [ "$files" != "$expected" ]; then
  echo "the package holds:"; echo "$files"; echo "expected:"; echo "$expected"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/unpacked"
zcat "$work/unpacked/usr/share/man/man1/qfconvert.1.gz" | head -1 | grep -q "\"qfconvert $version\"" ||
  { echo "the manual page's header does not carry $version"; exit 1; }

make install PREFIX=/usr DESTDIR="$work/stage"
[ -x "$work/stage/usr/bin/qfconvert" ] || { echo "make install installed no program"; exit 1; }
make uninstall DESTDIR="$work/stage"
left=$(find "$work/stage" -type f)
[ -z "$left" ] || { echo "make uninstall left:"; echo "$left"; exit 1; }
echo "package $deb and install/uninstall: good"
