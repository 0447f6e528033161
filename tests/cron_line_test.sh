#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shipped crontab line, as an install into a /usr prefix makes it, run as
# cron runs it (sh -c in the account's home, its output what cron mails) on a
# demo board: a good night prints nothing and leaves the report and the log;
# a configuration with an error installs nothing and says why; a night held
# off by a run by hand says it was skipped; a failed night says why. Each
# ends with a status other than 0 but the good one. As root the board is
# 65534's and the line runs as that account, as cron does for the account
# the line names, with the account's link planted where the report goes.
#
#   cron_line_test.sh BUILD_DIR MAKE_DEMO_DB
set -euo pipefail
build=$(cd "$1" && pwd)
make_demo_db=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
chmod 0755 "$work"
cmake --install "$build" --prefix "$work/usr" > /dev/null
cron="$work/usr/share/doc/uprank/uprank.cron"
grep -qE "^[0-9].* $work/usr/bin/uprank --install " "$cron" || fail "the line does not call the installed program: $(grep -E '^[0-9]' "$cron")"
board=$work/srv/bbs
logs=$work/log/uprank
# The command after the five time fields and the account; the wait cut from
# ten minutes to one second.
line=$(grep -E '^[0-9]' "$cron" | cut -d' ' -f7-)
[ "$(grep -E '^[0-9]' "$cron" | cut -d' ' -f6)" != root ] || fail "the line runs as root"
line=${line//\/srv\/bbs/$board}
line=${line//\/var\/log\/uprank/$logs}
line=${line//--wait 600/--wait 1}
case $line in *'>'*|*flock*) fail "a redirection or flock in the line: $line" ;; esac
mkdir -p "$board/others" "$logs"
"$make_demo_db" "$board/others" 40 > /dev/null
good=$(printf '#UDDIR\r\n%s/others\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n5\r\n#LOG\r\n1\r\n' "$board")
as_account=()
if [ "$(id -u)" -eq 0 ]; then
  as_account=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown -R 65534:65534 "$work/srv" "$work/log"
fi
night() { out=$(cd / && "${as_account[@]}" sh -c "$line" 2>&1) && status=0 || status=$?; }
write() { printf '%s' "$1" > "$2"; [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$2"; }

write "$good" "$board/uprank.cfg"
night
[ "$status" -eq 0 ] || fail "a good night: status $status: $out"
[ -z "$out" ] || fail "a good night printed (cron would mail it): $out"
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "the report"
grep -q 'Flag change report' "$logs/uprank.log" || fail "no block in the log the line names"
[ ! -e "$board/uprank.log" ] || fail "a log beside the configuration"
night
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "the report is not emptied each night"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c %u "$board/report.txt")" -eq 65534 ] || fail "the report is not the account's"
  [ "$(stat -c %u "$logs/uprank.log")" -eq 65534 ] || fail "the log is not the account's"
  # The account's link where the report goes reaches nothing of root's.
  printf "root's\n" > "$work/secret" && chmod 0600 "$work/secret"
  rm "$board/report.txt" && ln -s "$work/secret" "$board/report.txt" && chown -h 65534:65534 "$board/report.txt"
  night
  [ "$status" -eq 5 ] || fail "a planted link: status $status: $out"
  case $out in *"report.txt: a symbolic link"*) ;; *) fail "a planted link says: $out" ;; esac
  [ "$(cat "$work/secret")" = "root's" ] || fail "root's file was written"
  rm "$board/report.txt"
fi

write "$good#ACCWIET"$'\r\n5\r\n' "$board/uprank.cfg"
cp "$board/others/user.dat" "$work/before.dat"
night
[ "$status" -eq 1 ] || fail "an error in the configuration: status $status: $out"
case $out in *"uprank.cfg:11: error: '#ACCWIET' is no key"*"nothing installed"*) ;; *) fail "no findings: $out" ;; esac
cmp -s "$board/others/user.dat" "$work/before.dat" || fail "a copy installed after an error in the configuration"

write "$good" "$board/uprank.cfg"
printf 'last night\r\n' > "$board/report.txt"
"${as_account[@]}" flock "$board/others/uprank.lock" sleep 3 &
sleep 0.5
night
wait
[ "$status" -eq 99 ] || fail "a night held off: status $status: $out"
[ "$out" = $'uprank: the night\'s run skipped: '"$board/others/user.dat still locked by another run after 1 second"$'\r' ] ||
  fail "held off: $out"
[ "$(cat "$board/report.txt")" = $'last night\r' ] || fail "a skipped night emptied the report"

# A person file shorter than the user file: no check can see it, the run stops.
write "$good#AGEFLG"$'\r\n5\r\n' "$board/uprank.cfg"
head -c 1000 "$board/others/person.dat" > "$work/short.dat" && cat "$work/short.dat" > "$board/others/person.dat"
night
[ "$status" -eq 100 ] || fail "a failed night: status $status: $out"
case $out in *"Invalid file format"*"person.dat: 5 records; the user file has 40"*) ;; *) fail "a failed night says: $out" ;; esac
mv "$board/others/user.dat" "$board/others/gone.dat"
night
[ "$status" -eq 2 ] || fail "no user file: status $status: $out"
case $out in *"user.dat not found."*) ;; *) fail "no user file: $out" ;; esac
echo "cron line: ok"
