#!/usr/bin/env bash
# Runs make demo in tmux from an interactive shell: Ctrl-Z stops it whole and
# fg brings the converter back; then Ctrl-C at the drive prompt ends the
# converter with status 255, and make says so and succeeds, reporting no
# interrupt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
make build BUILD="$build" >/dev/null

work=$(mktemp -d)
server=qfdemo-$$
pane() { tmux -L "$server" "$@"; }
trap 'pane kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# Waits up to 20 s for TEXT on the screen.
await() {
  for _ in $(seq 200); do
    pane capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "check-demo: waited in vain for \"$1\"; the screen:"; pane capture-pane -p; exit 1
}

pane new-session -d -x 80 -y 25 "env -u PROMPT_COMMAND PS1='$ ' bash --norc --noprofile"
pane send-keys "bash -c 'make demo BUILD=$build >$work/log 2>&1; echo \$? >$work/rc'" Enter
await "SOURCE data base file(s)"
pane send-keys C-z
await "Stopped"
pane send-keys fg Enter
await "SOURCE data base file(s)"
pane send-keys C-c
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.1; done

fail() { echo "check-demo: $1; make demo said:"; cat "$work/log"; exit 1; }
[ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "make demo ended with status $(cat "$work/rc" 2>/dev/null || echo '(none)')"
grep -q '^qfconvert ended with status 255; ' "$work/log" || fail "no status line for Ctrl-C"
! grep -q '\*\*\*' "$work/log" || fail "make reported an error"
echo "make demo: Ctrl-Z, fg and Ctrl-C good"
