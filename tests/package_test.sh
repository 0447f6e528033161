#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: cpack -G DEB from a build in the package's layout makes
# a .deb that installs (programs, pages, completion, units, the example as
# documentation and no live configuration) enabling nothing, removes and
# purges cleanly (nothing of it left: no timers.target.wants link, no
# drop-in), is built with Debian's hardening flags, and lintian -I, where
# present, finds no error and no hardening tag. Installs
# the package on this machine, so it runs only where asked (UPRANK_PACKAGE_TEST=1,
# as CI does) as root with dpkg-deb; skipped (77) otherwise.
#
#   package_test.sh SOURCE_DIR
set -euo pipefail
src=$1
[ "${UPRANK_PACKAGE_TEST:-}" = 1 ] || { echo "not asked (UPRANK_PACKAGE_TEST=1)"; exit 77; }
command -v dpkg-deb > /dev/null && command -v cpack > /dev/null || { echo "no dpkg-deb or cpack here"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "installing a package needs root"; exit 77; }
dpkg -s uprank > /dev/null 2>&1 && { echo "uprank is installed here already: not touched"; exit 77; }
build=$(mktemp -d)
trap 'rm -rf "$build"; dpkg -P uprank > /dev/null 2>&1 || true' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPACKAGE_DEB=ON > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/uprank_*.deb)
if command -v lintian > /dev/null; then
  lintian -I --tag-display-limit 0 "$deb" > "$build/lintian.txt" 2>&1 || true
  cat "$build/lintian.txt"
  ! grep -q '^E: ' "$build/lintian.txt" || fail "lintian found errors"
  ! grep -q 'hardening' "$build/lintian.txt" || fail "lintian: hardening missing"
else
  echo "no lintian here: not looked at"
fi
wants=/etc/systemd/system/timers.target.wants/uprank.timer
[ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "a timer link before the package"
dpkg -i "$deb" > /dev/null
[ ! -L "$wants" ] || fail "the install enabled the timer"
for f in /usr/bin/uprank /usr/bin/usrexp /usr/share/man/man1/uprank.1.gz /usr/share/man/man1/usrexp.1.gz \
         /usr/share/man/man5/uprank.cfg.5.gz /usr/share/bash-completion/completions/uprank \
         /lib/systemd/system/uprank.service /lib/systemd/system/uprank.timer /lib/systemd/system/uprank-failure@.service \
         /usr/share/doc/uprank/uprank.cfg.example /usr/share/doc/uprank/copyright; do
  [ -e "$f" ] || fail "$f not installed"
done
[ ! -e /etc/uprank.cfg ] || fail "a live configuration installed"
grep -q '^ExecStart=/usr/bin/uprank --install ' /lib/systemd/system/uprank.service || fail "the service's program"
/usr/bin/uprank --version | grep -q '^uprank' || fail "the installed uprank"
MANWIDTH=80 man --warnings uprank > /dev/null 2> "$build/man.txt"; [ ! -s "$build/man.txt" ] || fail "man: $(cat "$build/man.txt")"
grep -q '^30 4 \* \* \* bbs cd /srv/bbs && /usr/bin/uprank --install ' /usr/share/doc/uprank/uprank.cron ||
  fail "the crontab line does not call /usr/bin/uprank"
# The hardening the package was built with.
if command -v readelf > /dev/null; then
  readelf -d /usr/bin/uprank | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "uprank is not linked with bindnow"
fi
# The operator enables the timer and adds a drop-in, as the service's comment says.
systemctl enable uprank.timer > /dev/null 2>&1 || deb-systemd-helper enable uprank.timer
[ -L "$wants" ] || fail "the timer could not be enabled"
mkdir -p /etc/systemd/system/uprank.service.d
printf '[Service]\nUser=bbs\n' > /etc/systemd/system/uprank.service.d/override.conf
files=$(dpkg -L uprank | grep -v '/$' || true)
dpkg -r uprank > /dev/null
for f in $files; do [ ! -f "$f" ] || fail "$f left after dpkg -r"; done
dpkg -P uprank > /dev/null 2>&1 || true
! dpkg -s uprank > /dev/null 2>&1 || fail "still known to dpkg after dpkg -P"
[ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "$wants left after dpkg -P"
[ ! -e /etc/systemd/system/uprank.service.d ] || fail "the drop-in left after dpkg -P"
[ ! -L /etc/systemd/system/uprank.timer ] || fail "a mask left after dpkg -P"
echo "package: ok"
