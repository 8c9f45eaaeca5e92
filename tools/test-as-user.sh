#!/usr/bin/env bash
# Runs the whole suite as a user who is not root, in a copy of this tree in
# that user's 0700 home: what a new user's `make test` meets. Run as root;
# the user (qftest, or $QF_TEST_USER) is made when it does not exist.
set -euo pipefail
cd "$(dirname "$0")/.."

user=${QF_TEST_USER:-qftest}
[ "$(id -u)" = 0 ] || { echo "test-as-user.sh: run as root (it makes and uses the user $user)"; exit 1; }
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
mkdir -p "$home"
chown "$user:" "$home"
chmod 0700 "$home"

copy="$home/qfconvert"
rm -rf "$copy"
runuser -u "$user" -- mkdir "$copy"
tar --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . |
  runuser -u "$user" -- tar -xf - -C "$copy"
runuser -u "$user" -- env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  make -C "$copy" test CMAKE_ARGS="${CMAKE_ARGS:--DQF_WERROR=ON}"
rm -rf "$copy"
