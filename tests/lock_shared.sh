#!/bin/sh
# A Linux run and a Windows run (under wine) on one shared board directory
# exclude each other: each holds the board while the other is tried. A
# test run that prints every user holds its lock while its standard output,
# a pipe nobody reads on, is full; the other side's real run must then be
# refused as busy and change nothing.
# usage: lock_shared.sh LINUX_BUILD WINDOWS_BUILD EMULATOR [ARG...]
set -eu
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
shift 2
work=$(mktemp -d)
holder=
trap 'exec 3<&- 2>/dev/null || true; [ -z "$holder" ] || wait "$holder" 2>/dev/null || true; rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC
"$linux/dravelok-make-board" --users 20000 --today 2026-12-01 "$work/board" >/dev/null
mkfifo "$work/held"
cd "$work/board"
fail=0

# try SIDE [EMULATOR...]: that side's real run while the other holds the board.
try() {
  side=$1
  shift
  if [ "$side" = linux ]; then
    "$linux/dravelok" /D40N /30 >"$work/out" 2>"$work/err" && status=0 || status=$?
  else
    "$@" "$windows/dravelok.exe" /D40N /30 >"$work/out" 2>"$work/err" && status=0 || status=$?
  fi
}

for first in linux windows; do
  if [ "$first" = linux ]; then
    "$linux/dravelok" /D40N /30 /T >"$work/held" 2>/dev/null &
  else
    "$@" "$windows/dravelok.exe" /D40N /30 /T >"$work/held" 2>/dev/null &
  fi
  holder=$!
  exec 3<"$work/held"
  # The holder has its lock once it starts reading USER.BBS; its list of
  # users then fills the pipe, and it waits there.
  started=
  while IFS= read -r line <&3; do
    case $line in *"Start reading"*) started=yes; break ;; esac
  done
  if [ -z "$started" ]; then
    echo "lock_shared: the $first test run ended before it read USER.BBS" >&2
    exit 1
  fi
  before=$(cksum <USER.BBS)
  if [ "$first" = linux ]; then try windows "$@"; else try linux; fi
  if [ "$status" -ne 2 ] || ! grep -q 'in use by another run' "$work/out" ||
     ! grep -q 'another dravelok run or restore is working on this board' "$work/err"; then
    echo "lock_shared: $first held the board, the other side's run was not refused as busy (exit $status)" >&2
    cat "$work/out" "$work/err" >&2
    fail=1
  fi
  [ "$(cksum <USER.BBS)" = "$before" ] || { echo "lock_shared: USER.BBS changed while $first held it" >&2; fail=1; }
  [ ! -e USER.RMV ] || { echo "lock_shared: USER.RMV made while $first held the board" >&2; fail=1; }
  cat <&3 >/dev/null
  exec 3<&-
  wait "$holder" || { echo "lock_shared: the $first test run failed" >&2; fail=1; }
  holder=
  rm -f USER.TMP
done
exit $fail
