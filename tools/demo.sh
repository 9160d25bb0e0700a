#!/bin/sh
# Creates a fresh sample board and runs a real archiving run on it.
# usage: demo.sh DRAVELOK MAKE_BOARD BOARD_DIR DRAVELOK_SHOW
# Programs built for another machine run under $EMULATOR (its words split
# at spaces, e.g. "qemu-aarch64-static -L /usr/aarch64-linux-gnu").
set -e
run=${EMULATOR:-}
dravelok=$1
make_board=$2
board=$3
show=$4

rm -rf "$board"
$run "$make_board" "$board" --users 400 --areas 8 --seed 1993
cp "$board/USER.BBS" "$board/USER.ORIGINAL"
cd "$board"
echo
echo "\$ cd $board"
echo "\$ dravelok /D90N /D30T /D180L /60 /PLIST.TXT"
# Inside the board no directory is given: the current one is the user
# directory, and the listing goes to a file there.
status=0
$run "$dravelok" /D90N /D30T /D180L /60 /PLIST.TXT || status=$?
echo
echo "exit code $status"
echo
echo "Results in $board:"
echo "  USER.BBS    the new, sorted user file"
echo "  USER.BAK    the user file as it was before the run"
echo "  USER.RMV    the archived users, each stamped in his city field"
echo "  LIST.TXT    the listing of the kept users (printer control codes included)"
echo "  MSG/, SQL/  lastread files, with the archived users' slots zeroed"
echo "  USER.ORIGINAL  a copy of the generated user file; to start over: cp USER.ORIGINAL USER.BBS; rm USER.RMV"
echo
echo "\$ dravelok-show USER.RMV | head -n 5     # the first three archived users"
$run "$show" USER.RMV | head -n 5
echo
echo "A user who comes back: dravelok-restore 'NAME' (see README, \"When a user comes back\")."
exit $status
