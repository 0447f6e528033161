#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree: both
# programs, three manual pages that render without a warning, the example
# configuration, and the installed uprank run with --config on a demo board.
#
#   installed_tree_test.sh BUILD_DIR MAKE_DEMO_DB
set -euo pipefail
build=$1
make_demo_db=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
fail() { echo "FAIL: $*"; exit 1; }
for f in bin/uprank bin/usrexp share/man/man1/uprank.1 share/man/man1/usrexp.1 share/man/man5/uprank.cfg.5 \
         share/doc/uprank/uprank.cfg.example; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for page in share/man/man1/uprank.1 share/man/man1/usrexp.1 share/man/man5/uprank.cfg.5; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION FILES EXAMPLES; do
    MANWIDTH=80 man -l "$prefix/$page" 2> /dev/null | grep -q "^$section" || fail "$page has no $section"
  done
done
for page in share/man/man1/uprank.1 share/man/man1/usrexp.1; do
  for section in OPTIONS "EXIT STATUS"; do
    MANWIDTH=80 man -l "$prefix/$page" 2> /dev/null | grep -q "^$section" || fail "$page has no $section"
  done
done
"$prefix/bin/uprank" --version | grep -q '^uprank' || fail "uprank --version"
"$prefix/bin/usrexp" --version | grep -q '^usrexp' || fail "usrexp --version"

# A demo board whose configuration lives in etc/, not beside the program.
board=$prefix/board
mkdir -p "$board/others" "$board/msg/usr" "$board/etc"
"$make_demo_db" "$board/others" 40
sed -e "s|/srv/bbs/others|$board/others|; s|/srv/bbs/user.new|$board/user.new|" \
    -e "s|/srv/bbs/profile|$board/profile|; s|/srv/bbs/msg/usr|$board/msg/usr|" \
    "$prefix/share/doc/uprank/uprank.cfg.example" > "$board/etc/uprank.cfg"
mkdir -p "$board/profile"
(cd / && "$prefix/bin/uprank" --config "$board/etc/uprank.cfg" > "$board/report.txt") || fail "installed uprank: status $?"
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "report: $(wc -l < "$board/report.txt") lines"
[ -f "$board/etc/uprank.log" ] || fail "no change log beside the configuration"
[ "$(stat -c %s "$board/user.new")" -eq $((40 * 98)) ] || fail "user.new size"
[ "$(ls "$board/msg/usr" | wc -l)" -eq 40 ] || fail "notices"
[ ! -e "$prefix/bin/uprank.log" ] || fail "a log beside the program"
echo "installed tree: ok"
