#!/bin/sh
# Runs one generated board through two builds of the programs, the
# reference built for this machine and another (for another machine, run
# through its emulator), and compares everything they write byte for byte:
# the board, the run's output, USER.BBS, USER.BAK, USER.RMV, the listing,
# the lastread files, dravelok-show's tables and a restore.
# usage: same_results.sh REFERENCE_BUILD OTHER_BUILD [EMULATOR [ARG...]]
# e.g.   same_results.sh build/test build/s390x qemu-s390x-static \
#          /usr/s390x-linux-gnu/lib/ld64.so.1 --library-path /usr/s390x-linux-gnu/lib
#        same_results.sh build/windows/native build/windows build/windows/wine-run
# (the other side's programs may be Windows ones, NAME.exe; KEEP=1 keeps
# the work directory to look at; TODAY=YYYY-MM-DD runs both on that day;
# USERS, AREAS and RECORD_SIZE make another board than 3000 users of 400
# bytes in 12 areas)
set -eu
reference=$(cd "$1" && pwd)
other=$(cd "$2" && pwd)
shift 2
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# Both run on one day: the board's dates count back from it, and the
# archive stamp carries it. It is fixed (2026-12-16, or TODAY=YYYY-MM-DD,
# a day past 2038, say), whatever the machine's clock says or how long the
# runs take: the board is made for that day and every program's clock is
# held at its noon (DRAVELOK_TODAY), which reaches programs under an
# emulator too.
today=${TODAY:-2026-12-16}
DRAVELOK_TODAY=$today
export LC_ALL=C TZ=UTC DRAVELOK_TODAY

# run SIDE PROGRAM ARG...: a program of one side, inside that side's board.
run() {
  side=$1
  program=$2
  shift 2
  if [ "$side" = reference ]; then
    (cd "$work/reference" && "$reference/$program" "$@")
  else
    # Windows programs carry their .exe.
    program_path="$other/$program"
    [ -e "$program_path" ] || program_path="$program_path.exe"
    (cd "$work/other" && $emulator "$program_path" "$@")
  fi
}
emulator="$*"
# Output and exit status go to the side's log.
run_in() { run "$side" "$@" >>"$work/$side.out" 2>&1 || echo "exit $?" >>"$work/$side.out"; }

for side in reference other; do
  mkdir "$work/$side"
  run_in dravelok-make-board --users "${USERS:-3000}" --areas "${AREAS:-12}" --record-size "${RECORD_SIZE:-400}" \
    --seed 1993 --today "$today" .
  cp -R "$work/$side" "$work/$side.board"
  run_in dravelok /D90N /D30T /D180L /D400W /60 /PLIST.TXT
  run_in dravelok-show USER.RMV
  run_in dravelok-show --summary --limits '/D60N /D20T /40' USER.BBS
  run_in dravelok-show --format json USER.BBS
  run_in dravelok-show --format csv --name smith USER.BAK
  run_in dravelok-restore --keep-date --position 1 --position 7
  run_in dravelok /D90N /A /K* /30 /L /T /PTEST.TXT
done

status=0
diff -r "$work/reference.board" "$work/other.board" || status=1
diff -r "$work/reference" "$work/other" || status=1
# Standard error names the board by its absolute path, which differs.
sed "s|$work/reference/|BOARD/|g" "$work/reference.out" >"$work/reference.shown"
# Windows programs under wine see the machine's "/" as drive Z: and name
# the board Z:\tmp\...\other\: that path in Linux's spelling first.
sed -e ':a' -e 's|\(Z:[^ ]*\)\\|\1/|' -e 'ta' -e 's|Z:/|/|g' "$work/other.out" |
  sed "s|$work/other/|BOARD/|g" >"$work/other.shown"
cmp "$work/reference.shown" "$work/other.shown" || status=1
if [ $status -eq 0 ]; then
  echo "$other: the same board, files and output as $reference on $today ($(wc -c <"$work/reference.out") bytes" \
       "of output, $(find "$work/reference" -type f | wc -l) files)"
fi
exit $status
