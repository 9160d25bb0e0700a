#!/bin/sh
# One night of the same generated board through the Linux and the Windows
# dravelok-nightly (under wine, whose clock no faker reaches: both take
# today, and the board counts back from it): the same status, the same
# backup (one format, copy by copy and line by line of the manifest, the
# board paths each system's own), the same board after the night, one
# dated and one outcome line in each log; and on Windows the log beside
# the backups by default, moved on to its next generation once it is large.
# usage: windows_night.sh LINUX_BUILD WINDOWS_BUILD EMULATOR [ARG...]
set -eu
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
today=$(TZ=UTC date +%F)
export LC_ALL=C TZ=UTC
fail() {
  echo "windows_night.sh: $*" >&2
  exit 1
}
limits='/D90N /D30T /60'
mkdir "$work/linux" "$work/windows"
"$linux/dravelok-make-board" "$work/linux/board" --users 300 --seed 11 --today "$today" >/dev/null
(cd "$work/windows" && "$@" "$windows/dravelok-make-board.exe" board --users 300 --seed 11 --today "$today" >/dev/null)
# The Windows name of the Windows side's backups.
wbackups=$(printf 'Z:%s/windows/backups' "$work" | tr / '\134')
cp -R "$work/linux/board" "$work/before"

set +e
(cd "$work/linux/board" && DRAVELOK_LIMITS=$limits DRAVELOK_BACKUPS=$work/linux/backups \
  DRAVELOK_LOG=$work/linux/dravelok.log DRAVELOK_MAX_ARCHIVE=0 "$linux/dravelok-nightly") 2>"$work/linux.err"
linux_status=$?
# Windows' defaults: the log beside the backups.
(cd "$work/windows/board" && DRAVELOK_LIMITS=$limits DRAVELOK_BACKUPS=$wbackups \
  DRAVELOK_MAX_ARCHIVE=0 "$@" "$windows/dravelok-nightly.exe") 2>"$work/windows.err"
windows_status=$?
set -e
[ "$linux_status" -eq 0 ] || fail "the Linux night ended with $linux_status: $(cat "$work/linux.err")"
[ "$windows_status" -eq 0 ] || fail "the Windows night ended with $windows_status: $(cat "$work/windows.err")"
tr -d '\r' <"$work/windows.err" | cmp -s - "$work/linux.err" || fail "standard error differs: $(cat "$work/windows.err")"

lgen=$work/linux/backups/$today
wgen=$work/windows/backups/$today
[ -f "$wgen/MANIFEST" ] || fail "no Windows backup of $today: $(ls -R "$work/windows")"
(cd "$lgen" && ls) >"$work/linux.names"
(cd "$wgen" && ls) >"$work/windows.names"
cmp -s "$work/linux.names" "$work/windows.names" || fail "the backups hold other files: $(cat "$work/windows.names")"
while read -r name; do
  cmp -s "$lgen/$name" "$wgen/$name" || [ "$name" = MANIFEST ] || fail "$name differs between the systems"
done <"$work/linux.names"
cut -d' ' -f1-3 "$lgen/MANIFEST" >"$work/linux.fields"
cut -d' ' -f1-3 "$wgen/MANIFEST" | sed '2s/T.*//' >"$work/windows.fields"
sed '2s/T.*//' "$work/linux.fields" | cmp -s - "$work/windows.fields" || fail "the manifests' sizes or checksums differ"
# Each path as the system names it: Linux's, and Z: with backslashes.
tail -n +3 "$lgen/MANIFEST" | cut -d' ' -f4- | sed "s|^$work/linux/|Z:$work/windows/|; s|/|\\\\|g" >"$work/expected.paths"
tail -n +3 "$wgen/MANIFEST" | cut -d' ' -f4- >"$work/windows.paths"
cmp -s "$work/expected.paths" "$work/windows.paths" || fail "the Windows manifest's paths: $(cat "$work/windows.paths")"
# The backup is the board before the night; the nights left the same board.
cmp -s "$wgen/F001" "$work/before/USER.BBS" || fail "the Windows backup's USER.BBS is not the board before the night"
for file in USER.BBS USER.BAK USER.RMV AREA.DAT; do
  cmp -s "$work/linux/board/$file" "$work/windows/board/$file" || fail "$file differs after the night"
done

for log in "$work/linux/dravelok.log" "$work/windows/dravelok.log"; do
  [ "$(grep -c "^${today}T..:..:.. dravelok-nightly [^ ]*: the night of " "$log")" -eq 1 ] || fail "$log: not one dated line"
  [ "$(grep -c "the night of $today ended: done, exit status 0" "$log")" -eq 1 ] || fail "$log: not one outcome line"
done

# A large log moves on to dravelok.log.1 before the next night's lines.
head -c 1100000 /dev/zero | tr '\0' x >"$work/windows/dravelok.log"
(cd "$work/windows/board" && DRAVELOK_LIMITS=$limits DRAVELOK_BACKUPS=$wbackups \
  DRAVELOK_MAX_ARCHIVE=0 "$@" "$windows/dravelok-nightly.exe") 2>/dev/null || fail "the second Windows night failed"
[ "$(wc -c <"$work/windows/dravelok.log.1")" -eq 1100000 ] || fail "the large log did not move to dravelok.log.1"
grep -q "kept, made before the first night of the day" "$work/windows/dravelok.log" || fail "the second night's log"
echo "windows_night.sh: the same night on Linux and Windows"
