#!/bin/sh
# dravelok-nightly on a generated board whose directory has a space and a
# leading dash, nights on a fixed clock (a clock faker: the program refuses
# DRAVELOK_TODAY for a real night; file times stay real): the first night
# held back by the guard and let through with --accept, its backup holding
# the board as it was byte for byte, a second night the same day keeping
# it, the next nights their own, pruning after the nights to keep, one dated
# line and one outcome line a night in the log, and a backup directory that
# cannot be written.
# usage: nightly.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 1
if ! command -v faketime >/dev/null; then
  echo "nightly.sh: faketime is not installed: the nights are not tried"
  exit 77
fi
# A sanitized build's runtime must come first among the libraries; the
# faker, preloaded, comes before it, which it then lets be.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
export ASAN_OPTIONS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "nightly.sh: $*" >&2
  exit 1
}
board="$tmp/-a board"
backups=$tmp/backups
log=$tmp/logs/night.log
"$build/dravelok-make-board" --users 300 --seed 3 --today 2026-06-01 -- "$board" >/dev/null || fail "no board"
cd "$board" || fail "no board directory"
cp -R "$board" "$tmp/before"

# One night at 04:30 local time of DAY, with the options given.
night() {
  day=$1
  shift
  DRAVELOK_LIMITS='/D90N /D30T /60' DRAVELOK_BACKUPS=$backups DRAVELOK_LOG=$log DRAVELOK_KEEP_NIGHTS=1 \
    NO_FAKE_STAT=1 faketime -f "$day 04:30:00" "$build/dravelok-nightly" "$@" >"$tmp/out" 2>"$tmp/err"
}
lines() { wc -l <"$1" | tr -d ' '; }

# The first night meets every user who stayed away while nobody trimmed.
night 2026-06-02
[ $? -eq 21 ] || fail "the first night was not held back: $(cat "$tmp/err")"
[ "$(lines "$tmp/err")" -eq 1 ] || fail "more than one line for a night held back: $(cat "$tmp/err")"
grep -q 'would archive 64 of 300 users, more than 30 .*--accept 64$' "$tmp/err" || fail "the held-back line: $(cat "$tmp/err")"
[ -e "$backups" ] && fail "a night held back made a backup"
# (The lock file stays, as after any run that reached the board.)
diff -r -x DRAVELOK.LCK "$tmp/before" "$board" >/dev/null || fail "a night held back changed the board"
night 2026-06-02 --accept 63
[ $? -eq 21 ] || fail "--accept 63 let 64 through"
night 2026-06-02 --accept 64 || fail "--accept 64 did not let the night through: $(cat "$tmp/err")"
[ "$(lines "$tmp/err")" -eq 1 ] || fail "more than one line on standard error: $(cat "$tmp/err")"
grep -q '^dravelok: kept 236 and archived 64 of 300 users' "$tmp/err" || fail "the night's line: $(cat "$tmp/err")"
[ -s "$tmp/out" ] && fail "a night with a log wrote to standard output"

# The backup: the board before the night, byte for byte, listed by the
# manifest as dravelok-show --board-files names the files.
gen=$backups/2026-06-02
[ "$(stat -c %a "$gen")" = 700 ] || fail "the backup directory is not 0700"
[ "$(head -n 2 "$gen/MANIFEST")" = "$(printf 'dravelok-backup 1\nnight 2026-06-02T04:30:00')" ] ||
  fail "the manifest's head: $(head -n 2 "$gen/MANIFEST")"
(cd "$tmp/before" && "$build/dravelok-show" --board-files 2>/dev/null) | sed "s|^$tmp/before/|$board/|" >"$tmp/listed"
tail -n +3 "$gen/MANIFEST" | cut -d' ' -f4- >"$tmp/named"
diff "$tmp/listed" "$tmp/named" >/dev/null || fail "the manifest names other files: $(diff "$tmp/listed" "$tmp/named")"
tail -n +3 "$gen/MANIFEST" | while read -r copy size crc path; do
  original=$tmp/before/${path#"$board/"}
  cmp -s "$gen/$copy" "$original" || fail "$copy is not $path before the night"
  [ "$(stat -c %s "$gen/$copy")" = "$size" ] || fail "$copy's size"
  [ "$(stat -c %a "$gen/$copy")" = 600 ] || fail "$copy is not 0600"
  [ ${#crc} -eq 8 ] || fail "$copy's checksum $crc"
done || exit 1
cmp -s "$gen/F001" USER.BBS && fail "the backup holds USER.BBS as the night left it"

# A second night the same day keeps the first one's backup.
night 2026-06-02 || fail "a second night the same day: $(cat "$tmp/err")"
cmp -s "$gen/F001" "$tmp/before/USER.BBS" || fail "a second night replaced the backup"
# The next nights have their own; the one before the nights to keep goes.
night 2026-06-03 || fail "the next night: $(cat "$tmp/err")"
night 2026-06-04 || fail "the night after: $(cat "$tmp/err")"
[ -e "$gen" ] && fail "a backup older than the nights to keep was kept"
[ -d "$backups/2026-06-03" ] || fail "a backup within the nights to keep went"
[ -d "$backups/2026-06-04" ] || fail "the night's backup is missing"

# The log: five nights, each one dated line and one outcome line.
[ "$(grep -c '^2026-06-0[2-4]T04:30:00 dravelok-nightly 1\.[0-9]*[a-z]: the night of ' "$log")" -eq 6 ] ||
  fail "not one dated line a night: $(grep 'the night of' "$log")"
[ "$(grep -c '^2026-06-0[2-4]T04:30:0[0-9] dravelok-nightly: the night of 2026-06-0[2-4] ended: ' "$log")" -eq 6 ] ||
  fail "not one outcome line a night"
grep -q 'ended: held back by the guard, nothing changed, exit status 21$' "$log" || fail "no held-back outcome"

# A backup directory that cannot be made: no run, its own status, the cause.
cp USER.BBS "$tmp/user.bbs"
: >"$tmp/not-a-directory"
DRAVELOK_LIMITS='/D1N /1' DRAVELOK_MAX_ARCHIVE=0 DRAVELOK_BACKUPS=$tmp/not-a-directory/b DRAVELOK_LOG=- NO_FAKE_STAT=1 \
  faketime -f '2026-06-05 04:30:00' "$build/dravelok-nightly" >/dev/null 2>"$tmp/err"
[ $? -eq 20 ] || fail "a backup that could not be made did not end the night with 20"
cmp -s USER.BBS "$tmp/user.bbs" || fail "the run went on without its backup"
[ "$(lines "$tmp/err")" -eq 1 ] || fail "more than the cause of a failed backup: $(cat "$tmp/err")"
grep -q "not-a-directory/b: cannot be made (Not a directory); no run tonight" "$tmp/err" ||
  fail "the cause of a failed backup: $(cat "$tmp/err")"

# A real night is refused while a fixed day is set.
DRAVELOK_TODAY=2026-06-05 DRAVELOK_LIMITS=/60 DRAVELOK_LOG=- "$build/dravelok-nightly" >/dev/null 2>"$tmp/err"
[ $? -eq 2 ] || fail "a night under DRAVELOK_TODAY was not refused"
"$build/dravelok-nightly" --version | grep -q '^dravelok-nightly (dravelok) ' || fail "--version"
echo "nightly.sh: guard, backup, pruning, log and statuses as documented"
