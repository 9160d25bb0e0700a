#!/bin/sh
# dravelok-nightly on a generated board in a temporary directory: the backup
# written before the run and holding the board's files, the run done, old
# backups pruned by their date, dravelok's exit status passed through, and
# a backup that fails skipping the run.
# usage: nightly.sh BUILD_DIR
set -u
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
PATH=$build:$PATH
export PATH
fail() {
  echo "nightly.sh: $*" >&2
  exit 1
}
board=$tmp/board
backups=$tmp/backups
dravelok-make-board "$board" --users 200 --seed 9 >/dev/null || fail "no board"
mkdir -p "$backups"
old=$(date -d '20 days ago' +%Y-%m-%d)
recent=$(date -d '2 days ago' +%Y-%m-%d)
: >"$backups/board-${old}T043000.tar.gz"
: >"$backups/board-${recent}T043000.tar.gz"

cd "$board" || fail "no board directory"
DRAVELOK_LIMITS='/D90N /D30T /60' DRAVELOK_BACKUPS=$backups DRAVELOK_KEEP_NIGHTS=14 \
  dravelok-nightly >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "a good night ended with $status: $(cat "$tmp/err")"
grep -q 'lastread slots reset in' "$tmp/err" || fail "no line for the night on standard error"
[ -s USER.RMV ] || fail "the run archived nobody"
today=$(date +%Y-%m-%d)
set -- "$backups"/board-"$today"T*.tar.gz
[ -f "$1" ] || fail "no backup of today"
tar -tzPf "$1" >"$tmp/names" || fail "the backup is no tar archive"
grep -qx "$board/USER.BBS" "$tmp/names" || fail "the backup lacks USER.BBS: $(cat "$tmp/names")"
grep -qx "$board/AREA.DAT" "$tmp/names" || fail "the backup lacks AREA.DAT"
grep -q 'LASTREAD.BBS$' "$tmp/names" || fail "the backup lacks the lastread files"
# The backup holds USER.BBS as it was before the run.
tar -xzOPf "$1" "$board/USER.BBS" >"$tmp/backed-up" || fail "the backup does not unpack"
cmp -s "$tmp/backed-up" USER.BBS && fail "the backup holds USER.BBS as the run left it"
[ "$(wc -c <"$tmp/backed-up")" -eq 48000 ] || fail "the backup's USER.BBS is not the board's 200 users"
[ ! -e "$backups/board-${old}T043000.tar.gz" ] || fail "a backup older than the nights to keep was kept"
[ -e "$backups/board-${recent}T043000.tar.gz" ] || fail "a backup within the nights to keep was removed"
ls "$backups"/*.part >/dev/null 2>&1 && fail "a partial backup was left"

# dravelok's own status comes through: a refused command line is 2.
DRAVELOK_LIMITS='/D90N /3O' DRAVELOK_BACKUPS=$backups dravelok-nightly >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a refused run ended the night with $status, not 2"

# A backup that cannot be written skips the run.
cp USER.BBS "$tmp/user.bbs"
: >"$tmp/not-a-directory"
DRAVELOK_LIMITS='/D1N /1' DRAVELOK_BACKUPS=$tmp/not-a-directory/b dravelok-nightly >/dev/null 2>"$tmp/err"
status=$?
[ "$status" -eq 20 ] || fail "a failed backup ended the night with $status, not 20"
cmp -s USER.BBS "$tmp/user.bbs" || fail "the run went on after a failed backup"
grep -q 'the run is skipped' "$tmp/err" || fail "a failed backup was not said: $(cat "$tmp/err")"
echo "nightly.sh: backup, run, pruning and exit statuses as documented"
