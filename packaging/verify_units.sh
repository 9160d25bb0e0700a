#!/bin/sh
# Checks the nightly examples with systemd-analyze verify against the
# programs and manual pages of a built package, unpacked beside them: the
# service names /usr/bin/dravelok, which need not be installed here.
# usage: verify_units.sh PACKAGE.deb
set -eu
if ! command -v systemd-analyze >/dev/null; then
  echo "verify_units.sh: systemd-analyze is not installed: the units are not checked" >&2
  exit 0
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$1" "$root/pkg"
units=$root/units
mkdir "$units"
cp "$root/pkg/usr/share/doc/dravelok/examples/dravelok.timer" "$units/"
sed "s#/usr/bin/dravelok#$root/pkg/usr/bin/dravelok#" \
  "$root/pkg/usr/share/doc/dravelok/examples/dravelok.service" >"$units/dravelok.service"
# A value systemd ignores is only warned of: any word from it fails the check.
said=$(MANPATH=$root/pkg/usr/share/man systemd-analyze verify "$units/dravelok.service" "$units/dravelok.timer" 2>&1) || {
  printf '%s\n' "$said" >&2
  exit 1
}
if [ -n "$said" ]; then
  printf '%s\n' "$said" >&2
  exit 1
fi
echo "verify_units.sh: dravelok.service and dravelok.timer verified"
