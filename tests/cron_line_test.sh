#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shipped crontab line (contrib/uprank.cron), run as cron runs it (sh -c,
# its output what cron mails) on a demo board: a good night prints nothing; a
# configuration with an error prints its findings and runs nothing; a night
# held off by another holder of the lock says it was skipped; a failed night
# says why. Each ends with a status other than 0 but the good one.
#
#   cron_line_test.sh UPRANK MAKE_DEMO_DB
set -euo pipefail
uprank=$1
make_demo_db=$2
root=$(cd "$(dirname "$0")/.." && pwd)
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The command after the five time fields and the account; the lock's wait cut
# from ten minutes to one second.
line=$(grep -E '^[0-9]' "$root/contrib/uprank.cron" | cut -d' ' -f7-)
line=${line//\/srv\/bbs/$board}
line=${line//\/usr\/local\/bin\/uprank/$uprank}
line=${line//-w 600/-w 1}
mkdir -p "$board/others" "$board/msg/usr"
"$make_demo_db" "$board/others" 40 > /dev/null
good=$(printf '#UDDIR\r\n%s/others\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n5\r\n#LOG\r\n1\r\n' "$board")
night() { out=$(cd / && sh -c "$line" 2>&1) && status=0 || status=$?; }

printf '%s' "$good" > "$board/uprank.cfg"
night
[ "$status" -eq 0 ] || fail "a good night: status $status: $out"
[ -z "$out" ] || fail "a good night printed (cron would mail it): $out"
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "the report"
night
[ "$(wc -l < "$board/report.txt")" -eq 41 ] || fail "the report is not emptied each night"

printf '%s#ACCWIET\r\n5\r\n' "$good" > "$board/uprank.cfg"
cp "$board/others/user.dat" "$board/before.dat"
night
[ "$status" -eq 1 ] || fail "an error in the configuration: status $status"
case $out in *"uprank.cfg:11: error: '#ACCWIET' is no key"*) ;; *) fail "no findings: $out" ;; esac
cmp -s "$board/others/user.dat" "$board/before.dat" || fail "a run went on after a failed check"

printf '%s' "$good" > "$board/uprank.cfg"
flock "$board/uprank.wait" sleep 3 &
sleep 0.5
night
wait
[ "$status" -eq 99 ] || fail "a night held off: status $status: $out"
[ "$out" = "uprank: tonight's run skipped: uprank.wait still held after 10 minutes" ] || fail "held off: $out"

# A person file shorter than the user file: the check cannot see it, the run stops.
printf '%s#AGEFLG\r\n5\r\n' "$good" > "$board/uprank.cfg"
head -c 1000 "$board/others/person.dat" > "$board/short.dat" && mv "$board/short.dat" "$board/others/person.dat"
night
[ "$status" -eq 100 ] || fail "a failed night: status $status: $out"
case $out in *"Invalid file format"*"person.dat: 5 records; the user file has 40"*) ;; *) fail "a failed night says: $out" ;; esac
mv "$board/others/user.dat" "$board/others/gone.dat"
night
[ "$status" -eq 1 ] || fail "no user file: status $status: $out"
case $out in *"the user file $board/others/user.dat is not there"*) ;; *) fail "no user file: $out" ;; esac
echo "cron line: ok"
