#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks the tree: both
# programs, three manual pages that render without a warning, the example
# configuration, and the installed uprank run with --config on a demo board.
#
#   installed_tree_test.sh BUILD_DIR MAKE_DEMO_DB
set -euo pipefail
build=$(cd "$1" && pwd)
make_demo_db=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
fail() { echo "FAIL: $*"; exit 1; }
for f in bin/uprank bin/usrexp share/man/man1/uprank.1 share/man/man1/usrexp.1 share/man/man5/uprank.cfg.5 \
         share/doc/uprank/uprank.cfg.example lib/systemd/system/uprank.service lib/systemd/system/uprank.timer \
         share/doc/uprank/uprank.logrotate share/doc/uprank/LICENSE share/doc/uprank/uprank.cron \
         lib/systemd/system/uprank-failure@.service \
         share/bash-completion/completions/uprank share/bash-completion/completions/usrexp; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for page in share/man/man1/uprank.1 share/man/man1/usrexp.1 share/man/man5/uprank.cfg.5; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  if command -v mandoc > /dev/null; then
    lint=$(mandoc -T lint "$prefix/$page" 2>&1) || [ -z "$lint" ] || fail "$page: $lint"
  fi
  for section in NAME SYNOPSIS DESCRIPTION FILES EXAMPLES "SEE ALSO"; do
    MANWIDTH=80 man -l "$prefix/$page" 2> /dev/null | grep -q "^$section" || fail "$page has no $section"
  done
done
for page in share/man/man1/uprank.1 share/man/man1/usrexp.1; do
  for section in OPTIONS "EXIT STATUS" ENVIRONMENT; do
    MANWIDTH=80 man -l "$prefix/$page" 2> /dev/null | grep -q "^$section" || fail "$page has no $section"
  done
done
"$prefix/bin/uprank" --version | grep -q '^uprank' || fail "uprank --version"
"$prefix/bin/uprank" --version | grep -q 'There is NO WARRANTY' || fail "uprank --version: no warranty line"

# The completion scripts, sourced by bash and asked as a shell asks.
complete_words() {  # SCRIPT FUNCTION WORD...
  bash -c 'source "$1"; shift; f=$1; shift; COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); $f; echo "${COMPREPLY[*]}"' \
    _ "$@"
}
c="$prefix/share/bash-completion/completions"
[ "$(complete_words "$c/uprank" _uprank uprank --con)" = "--config" ] || fail "uprank completion"
[ "$(complete_words "$c/usrexp" _usrexp usrexp --ou)" = "--output" ] || fail "usrexp completion"
touch "$prefix/some.cfg" "$prefix/my board.cfg"
(cd "$prefix" && [ "$(complete_words "$c/uprank" _uprank uprank --config so)" = "some.cfg" ]) || fail "--config completes files"
(cd "$prefix" && [ "$(complete_words "$c/uprank" _uprank uprank --config = so)" = "some.cfg" ]) || fail "--config=FILE completes files"
# A name with a blank is one word.
count_words() {  # SCRIPT FUNCTION WORD...
  bash -c 'source "$1"; shift; f=$1; shift; COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); $f; echo "${#COMPREPLY[@]}:${COMPREPLY[0]}"' \
    _ "$@"
}
(cd "$prefix" && [ "$(count_words "$c/uprank" _uprank uprank --config my)" = "1:my board.cfg" ]) || fail "a name with a blank"
(cd "$prefix" && [ "$(count_words "$c/usrexp" _usrexp usrexp --output = my)" = "1:my board.cfg" ]) || fail "usrexp --output="
# Every option --help names is offered, and each is in the manual page.
for program in uprank usrexp; do
  offered=" $(complete_words "$c/$program" "_$program" "$program" --) "
  for opt in $("$prefix/bin/$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    case $offered in *" $opt "*) ;; *) fail "$program completion lacks $opt" ;; esac
    MANWIDTH=200 man -l "$prefix/share/man/man1/$program.1" 2>/dev/null | grep -q -- "$opt" ||
      fail "$program(1) lacks $opt"
  done
done

# No live configuration is installed (a run without --config would read it):
# the search, beside the program, then SYSCONFDIR, finds none and names both
# places with a hint of --config.
[ ! -e "$prefix/etc/uprank.cfg" ] || fail "a live configuration installed"
err=$(cd / && "$prefix/bin/uprank" 2>&1 >/dev/null) && fail "a run without any configuration"
case $err in
  *"UPRANK.CFG not found."*"$prefix/bin/uprank.cfg or $prefix/etc/uprank.cfg"*"--config"*) ;;
  *) fail "not-found message: $err" ;;
esac
mkdir -p "$prefix/etc"
echo "#ACCWEIT" > "$prefix/etc/uprank.cfg"
cmake --install "$build" --prefix "$prefix" > /dev/null
[ "$(cat "$prefix/etc/uprank.cfg")" = "#ACCWEIT" ] || fail "an admin's configuration changed by an install"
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
# The same configuration found in SYSCONFDIR, its log kept beside it; then
# one beside the program wins.
cp "$board/etc/uprank.cfg" "$prefix/etc/uprank.cfg"
(cd / && "$prefix/bin/uprank" > /dev/null) || fail "uprank with SYSCONFDIR/uprank.cfg: status $?"
[ -f "$prefix/etc/uprank.log" ] || fail "no change log beside SYSCONFDIR/uprank.cfg"
printf '#UDDIR\r\n%s/others\r\n#UDOUTPUT\r\n%s/beside.new\r\n' "$board" "$board" > "$prefix/bin/uprank.cfg"
(cd / && "$prefix/bin/uprank" > /dev/null) || fail "uprank with uprank.cfg beside it: status $?"
[ -f "$board/beside.new" ] || fail "the configuration beside the program not preferred"
rm "$prefix/bin/uprank.cfg"
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "report: $(wc -l < "$board/report.txt") lines"
[ -f "$board/etc/uprank.log" ] || fail "no change log beside the configuration"
[ "$(stat -c %s "$board/user.new")" -eq $((40 * 98)) ] || fail "user.new size"
[ "$(ls "$board/msg/usr" | grep -vc "^uprank.lock$")" -eq 40 ] || fail "notices"
[ ! -e "$prefix/bin/uprank.log" ] || fail "a log beside the program (its configuration had no #LOG)"
# A packager's DESTDIR, absolute and relative: every file under DESTDIR and
# the prefix, nothing elsewhere; the service names the programs' folder of
# the prefix given at install time; the units verify from /usr and /usr/local.
stage=$(mktemp -d)
trap 'rm -rf "$prefix" "$stage"' EXIT
for p in /usr /usr/local; do
  DESTDIR="$stage/abs" cmake --install "$build" --prefix "$p" > /dev/null
  [ -x "$stage/abs$p/bin/uprank" ] || fail "DESTDIR: $p/bin/uprank not under DESTDIR"
  unit="$stage/abs$p/lib/systemd/system/uprank.service"
  grep -q "^ExecStart=$p/bin/uprank --install " "$unit" || fail "DESTDIR: the service for $p: $(grep ExecStart= "$unit")"
  if command -v systemd-analyze > /dev/null; then
    # The programs are under DESTDIR, not yet at the prefix: the copies verified name them there.
    mkdir -p "$stage/verify$p"
    for u in uprank.service uprank.timer uprank-failure@.service; do
      sed "s|$p/bin/uprank|$stage/abs$p/bin/uprank|" "$stage/abs$p/lib/systemd/system/$u" > "$stage/verify$p/$u"
    done
    (cd "$stage/verify$p" && systemd-analyze verify --man=no ./uprank.service ./uprank.timer \
       ./uprank-failure@uprank.service.service) || fail "the units from $p do not verify"
  fi
done
[ ! -e "$stage/abs$stage" ] || fail "DESTDIR added twice"
[ -z "$(find "$stage/abs" -name uprank.cfg)" ] || fail "a live configuration under DESTDIR"
(cd "$stage" && DESTDIR=rel cmake --install "$build" --prefix /usr > /dev/null)
[ -x "$stage/rel/usr/bin/uprank" ] || fail "a relative DESTDIR"
[ "$(find "$stage/rel" -type f | grep -c -v "^$stage/rel/usr/")" -eq 0 ] || fail "a relative DESTDIR: files outside it"
echo "installed tree: ok"
