#!/bin/sh
# The manual pages as installed: man formats each at 80 columns without a
# warning (a table wider than the line, an unknown request, ...), and each
# title line carries the package's version.
# usage: man_pages.sh VERSION PAGE.gz...
set -u
if ! command -v man >/dev/null; then
  echo "man_pages.sh: man is not installed: the manual pages are not checked"
  exit 77
fi
version=$1
shift
status=0
for page in "$@"; do
  if ! said=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || [ -n "$said" ]; then
    printf '%s:\n%s\n' "$page" "$said"
    status=1
  fi
  title=$(gzip -dc "$page" | head -n 1)
  case $title in
    *"\"DRAVELOK $version\""*) ;;
    *) echo "$page: '$title' does not name version $version"; status=1 ;;
  esac
done
exit $status
