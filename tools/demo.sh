#!/usr/bin/env bash
# make demo's run: tools/demo.sh PROGRAM DEMO starts PROGRAM in the folder DEMO
# (laid out by samplegen) with drive A: on DEMO/A and B: on DEMO/B, then says
# how it ended.
#
# The program runs as a job of its own (set -m), in the terminal's
# foreground, so the Ctrl-C that stops it reaches neither this script nor
# make, which would report an interrupt. Ctrl-Z then stops the program alone:
# finish stops make too, and when the shell's fg resumes make it brings the
# program back (by recursion: bash leaves a loop whose job stops).
set -uo pipefail
program=$(realpath "$1")
demo=$2

finish() {
  if [ -n "$(jobs -ps)" ]; then
    kill -TSTP 0
    fg >/dev/null
    finish $?
  else
    echo "qfconvert ended with status $1; drive A: $demo/A, drive B: $demo/B"
  fi
}

cd "$demo" || exit 1
# bash takes the terminal for its jobs from standard error: that is the
# terminal while the program runs, which gets make's standard error.
exec {err}>&2
if { : >/dev/tty; } 2>/dev/null; then
  exec 2>/dev/tty
  set -m
fi
QF_DRIVE_A="$PWD/A" QF_DRIVE_B="$PWD/B" "$program" 2>&"$err" {err}>&-
finish $?
