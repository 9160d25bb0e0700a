#!/usr/bin/env bash
# Speed and memory of a full run against a durable copy of the same file.
#
#   bench/run.sh [WORKDIR]
#
# Needs hyperfine, /usr/bin/time and strace (apt-get install hyperfine time strace) and a
# release build (cmake --workflow --preset demo). Boards go to WORKDIR
# (default /tmp/dravelok-bench, about 1 GB).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${DRAVELOK_BIN:-$here/build/demo}
work=${1:-/tmp/dravelok-bench}
runs=${RUNS:-10}
mkdir -p "$work"

for tool in hyperfine /usr/bin/time strace; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine time strace)"; exit 1; }
done
[ -x "$bin/dravelok" ] || cmake --workflow --preset demo >/dev/null

results=$work/results.md
: > "$results"

# One board per record size; USER.ORIG is a hard link restored before each
# timed run, so every run starts from the same unsorted user file.
bench_size() {
  local size=$1 areas=$2
  local board=$work/board-$size
  rm -rf "$board"
  "$bin/dravelok-make-board" "$board" --users 65535 --areas "$areas" --record-size "$size" --seed 42 >/dev/null
  ln "$board/USER.BBS" "$board/USER.ORIG"
  local restore="rm -f $board/USER.BBS $board/USER.BAK $board/USER.TMP $board/USER.RMV $board/DRAVELOK.JNL $board/COPY; ln $board/USER.ORIG $board/USER.BBS"
  cd "$board"
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/run-$size.json" \
    --prepare "$restore" \
    -n "dravelok ($size-byte records)" "$bin/dravelok /D30000N" \
    -n "dd conv=fsync ($size-byte records)" "dd if=USER.BBS of=COPY bs=1M conv=fsync status=none" >&2
  eval "$restore"
  /usr/bin/time -v "$bin/dravelok" /D30000N > /dev/null 2> "$work/time-$size.txt"
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-$size.txt")
  python3 - "$work/run-$size.json" "$size" "$rss" >> "$results" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
run, copy = data[0]["median"], data[1]["median"]
print(f"| full run, {sys.argv[2]}-byte records | {run*1000:.1f} ms | {copy*1000:.1f} ms | {run/copy:.2f} | {int(sys.argv[3])/1024:.1f} MB |")
PY
  cd "$work"
}

# The lastread pass with /L over every area: the time a /L run takes beyond
# the same run without /L, against dd writing the same number of bytes.
bench_lastread() {
  local board=$work/board-240
  local bytes
  bytes=$(find "$board/MSG" "$board/SQL" -type f \( -name LASTREAD.BBS -o -name '*.SQL' \) -printf '%s\n' |
          awk '{s += $1} END {print s}')
  local restore="rm -f $board/USER.BBS $board/USER.BAK $board/USER.TMP $board/USER.RMV $board/DRAVELOK.JNL $board/ZEROS; ln $board/USER.ORIG $board/USER.BBS"
  cd "$board"
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/lastread.json" --prepare "$restore" \
    -n "dravelok /L" "$bin/dravelok /D30000N /L" \
    -n "dravelok" "$bin/dravelok /D30000N" \
    -n "dd $bytes bytes" "dd if=/dev/zero of=ZEROS bs=$bytes count=1 conv=fsync status=none" >&2
  python3 - "$work/lastread.json" "$bytes" >> "$results" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
names = list(r)
with_l, without, dd = r[names[0]], r[names[1]], r[names[2]]
extra = with_l - without
print(f"| lastread pass /L, 200 areas ({int(sys.argv[2])/1e6:.1f} MB of slots) | {extra*1000:.1f} ms | {dd*1000:.1f} ms | {extra/dd:.2f} | |")
PY
  cd "$work"
}

# dravelok-show listing the largest user file, against reading it with cat.
bench_show() {
  local board=$work/board-5100
  cd "$board"
  rm -f USER.BBS; ln USER.ORIG USER.BBS
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/show.json" \
    -n "dravelok-show" "$bin/dravelok-show USER.BBS > /dev/null" \
    -n "cat" "cat USER.BBS > /dev/null" >&2
  python3 - "$work/show.json" >> "$results" <<'PY'
import json, sys
r = [x["median"] for x in json.load(open(sys.argv[1]))["results"]]
print(f"| dravelok-show, 65535 records of 5100 bytes (table) | {r[0]*1000:.1f} ms | {r[1]*1000:.1f} ms | {r[0]/r[1]:.2f} | |")
PY
  cd "$work"
}

# The lastread pass for archived users on a board of many areas: a run that
# archives some hundreds of users against /L on a copy of the same board,
# through the ring and with every write one by one; strace counts the
# write calls the pass makes per area.
bench_archived_pass() {
  local orig=$work/areas-orig board=$work/areas
  rm -rf "$orig"
  "$bin/dravelok-make-board" "$orig" --users 3000 --areas 2000 --seed 5 --today 2026-12-17 >/dev/null
  local areas
  areas=$(find "$orig/MSG" "$orig/SQL" -type f | wc -l)
  local restore="rm -rf $board && cp -a $orig $board"
  eval "$restore"
  cd "$work"
  hyperfine --runs "$runs" --warmup 1 --export-json "$work/archived.json" --prepare "$restore" \
    -n "archive, ring" "cd $board && $bin/dravelok /D90N /D30T /60" \
    -n "archive, one by one" "cd $board && DRAVELOK_NO_URING=1 $bin/dravelok /D90N /D30T /60" \
    -n "/L" "cd $board && $bin/dravelok /L" >&2
  local calls=()
  for env in "" "DRAVELOK_NO_URING=1"; do
    eval "$restore"
    (cd "$board" && env $env strace -f -c -o "$work/strace.txt" "$bin/dravelok" /D90N /D30T /60 >/dev/null)
    calls+=("$(awk '$NF ~ /^(pwrite64|pwritev|io_uring_enter|write)$/ {s += $(NF-1)} END {print s}' "$work/strace.txt")")
  done
  python3 - "$work/archived.json" "$areas" "${calls[@]}" >> "$results" <<'PY'
import json, sys
r = [x["median"] for x in json.load(open(sys.argv[1]))["results"]]
areas, ring, single = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"| archiving pass, {areas} lastread files, ring ({ring/areas:.1f} write calls per file) | {r[0]*1000:.1f} ms | {r[2]*1000:.1f} ms (/L) | {r[0]/r[2]:.2f} | |")
print(f"| archiving pass, one write each ({single/areas:.1f} write calls per file) | {r[1]*1000:.1f} ms | {r[2]*1000:.1f} ms (/L) | {r[1]/r[2]:.2f} | |")
PY
  cd "$work"
}

bench_size 240 200
bench_size 5100 4
bench_lastread
bench_show
bench_archived_pass

echo "| what | dravelok (median) | reference (median) | ratio | peak RSS |"
echo "|---|---|---|---|---|"
cat "$results"
