#!/bin/sh
# What the Windows package holds, from the build tree's install: the five
# programs, each needing no DLL beyond the system's own, the README, the
# licence and the manual pages as HTML with the package's version, each of
# their tables an HTML table (no picture of one, which the package lacks).
# usage: windows_package.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work" >/dev/null
status=0
for file in dravelok.exe dravelok-show.exe dravelok-restore.exe dravelok-nightly.exe dravelok-make-board.exe \
            README.md LICENSE.txt manual/dravelok-nightly.1.html \
            manual/dravelok.1.html manual/dravelok.5.html manual/dravelok-show.1.html \
            manual/dravelok-restore.1.html manual/dravelok-make-board.1.html; do
  [ -s "$work/$file" ] || { echo "missing: $file"; status=1; }
done
for program in "$work"/*.exe; do
  # Windows' own libraries only: the C++ runtime and the threads are linked in.
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort -u)
  for dll in $dlls; do
    case $dll in
      ADVAPI32.DLL | KERNEL32.DLL | MSVCRT.DLL | NTDLL.DLL | WINSPOOL.DRV) ;;
      *) echo "$(basename "$program") needs $dll, which Windows does not have"; status=1 ;;
    esac
  done
done
source=$(cd "$(dirname "$0")/.." && pwd)
for page in "$work"/manual/*.html; do
  name=$(basename "$page" .html)
  grep -q "DRAVELOK $version" "$page" || { echo "$name.html: not of version $version"; status=1; }
  if grep -q "CreationDate" "$page"; then echo "$name.html: carries the date it was made"; status=1; fi
  tables=$(grep -c '^\.TS' "$source/$name" || true)
  shown=$(grep -o '<table class="tbl"' "$page" | wc -l)
  [ "$shown" -eq "$tables" ] || { echo "$name.html: $shown of the page's $tables tables as HTML tables"; status=1; }
  if grep -q '<img' "$page"; then echo "$name.html: shows a picture, which the package does not hold"; status=1; fi
done
[ $status -eq 0 ] && echo "the package holds $(find "$work" -type f | wc -l) files"
exit $status
