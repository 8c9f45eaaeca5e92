#!/usr/bin/env bash
# Packages once and checks the package: its file list, its version, its
# changelog, its dependencies, its manual page and, with lintian installed,
# that lintian finds no error, warning or missing hardening. Then installs
# into staging folders and uninstalls, checking that nothing installed is
# left behind, folders included, but for folders that were there before or
# hold other files. BUILD names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

make package BUILD="$build"
deb=$(ls "$build"/qfconvert_*.deb)
version=$("$build/qfconvert" --version | sed 's/^qfconvert //')
arch=$(dpkg --print-architecture)
[ "$deb" = "$build/qfconvert_${version}_${arch}.deb" ] || { echo "package named $deb, not for $version on $arch"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version differs from --version"; exit 1; }
[ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ] ||
  { echo "packaging/changelog has no entry for $version on top"; exit 1; }
# The terminal is driven through ncurses' terminfo library, and workbooks
# are written with libxlsxwriter: dpkg-shlibdeps finds both in the program.
dpkg-deb -f "$deb" Depends | grep -Eq 'libtinfo6|libncursesw6' || { echo "Depends lacks the terminfo library"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -Eq 'libxlsxwriter[0-9]' || { echo "Depends lacks libxlsxwriter"; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | LC_ALL=C sort)
expected=$(printf '%s\n' ./usr/bin/qfconvert ./usr/share/doc/qfconvert/LICENSE \
  ./usr/share/doc/qfconvert/README.md ./usr/share/doc/qfconvert/changelog.gz \
  ./usr/share/doc/qfconvert/copyright ./usr/share/man/man1/qfconvert.1.gz | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
  echo "the package holds:"; echo "$files"; echo "expected:"; echo "$expected"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/unpacked"
# The manual's header carries the version; SEE ALSO the doc folder of its prefix.
manual_says() {
  zcat "$1/share/man/man1/qfconvert.1.gz" | head -1 | grep -q "\"qfconvert $version\"" ||
    { echo "the manual page in $1 does not carry $version in its header"; exit 1; }
  zcat "$1/share/man/man1/qfconvert.1.gz" | grep -qx "\.IR $2 ," ||
    { echo "the manual page in $1 does not name $2"; exit 1; }
}
manual_says "$work/unpacked/usr" /usr/share/doc/qfconvert

if command -v lintian >/dev/null; then
  tags=$(lintian --fail-on none --display-info "$deb" 2>"$work/lintian.err") ||
    { cat "$work/lintian.err"; echo "lintian failed"; exit 1; }
  bad=$(printf '%s\n' "$tags" | grep -E '^[EW]: |^I: [^ ]+ hardening-' || true)
  [ -z "$bad" ] || { echo "lintian:"; echo "$bad"; exit 1; }
else
  echo "check-package: lintian is not installed, so the package was not linted"
fi

# Without dpkg-shlibdeps the package would depend on nothing: make package
# refuses it, says what to install and leaves no package behind. The tool is
# hidden in a mount namespace of this command's own, under /dev/null, which
# cannot be run.
hide=()
if unshare -m true 2>/dev/null; then hide=(unshare -m); elif unshare -rm true 2>/dev/null; then hide=(unshare -rm); fi
if [ ${#hide[@]} -gt 0 ]; then
  if "${hide[@]}" sh -c 'b=$1; shift; for t; do mount --bind /dev/null "$t" || exit 125; done; make package BUILD="$b"' \
      sh "$build" $(type -ap dpkg-shlibdeps) >"$work/refused" 2>&1; then
    echo "make package built a package without dpkg-shlibdeps"; exit 1
  fi
  grep -q 'apt-get install dpkg-dev$' "$work/refused" ||
    { cat "$work/refused"; echo "make package without dpkg-shlibdeps did not say to install dpkg-dev"; exit 1; }
  if compgen -G "$build/qfconvert_*.deb" >/dev/null; then echo "a refused package left $(ls "$build"/qfconvert_*.deb)"; exit 1; fi
else
  echo "check-package: no mount namespace may be made here, so make package without dpkg-shlibdeps was not tried"
fi

# Into a staging folder where usr/local/bin is there already, and where
# another program's manual page comes into the folder make install made.
stage=$work/stage
mkdir -p "$stage/usr/local/bin"
make install BUILD="$build" PREFIX=/usr/local DESTDIR="$stage"
[ -x "$stage/usr/local/bin/qfconvert" ] || { echo "make install installed no program"; exit 1; }
manual_says "$stage/usr/local" /usr/local/share/doc/qfconvert
touch "$stage/usr/local/share/man/man1/other.1"
# make package installs too, into its own staging folder: make uninstall
# still removes what make install installed.
make package BUILD="$build" >/dev/null
make uninstall BUILD="$build" DESTDIR="$stage"
left=$(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort)
kept=$(printf '%s\n' ./usr ./usr/local ./usr/local/bin ./usr/local/share ./usr/local/share/man \
  ./usr/local/share/man/man1 ./usr/local/share/man/man1/other.1)
[ "$left" = "$kept" ] || { echo "make uninstall left:"; echo "$left"; echo "rather than:"; echo "$kept"; exit 1; }

# Into an empty staging folder: nothing at all is left.
rm -rf "$stage" && mkdir "$stage"
make install BUILD="$build" PREFIX=/usr DESTDIR="$stage" >/dev/null
make uninstall BUILD="$build" DESTDIR="$stage" >/dev/null
left=$(find "$stage" -mindepth 1)
[ -z "$left" ] || { echo "make uninstall left:"; echo "$left"; exit 1; }
echo "package $deb and install/uninstall: good"
