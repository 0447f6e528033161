#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs two builds of the programs on the same boards and compares everything
# they print and write: standard output, standard error, exit status, the
# updated copy, the change log, every notice and the export. Used to show that
# a change keeps every output byte.
#
#   bash bench/same_outputs.sh OLD_BIN_DIR NEW_BIN_DIR [SIZE...]
#
# Each BIN_DIR holds uprank, usrexp and make_demo_db. The default sizes are
# the demo's 40 users and the benchmark's 10,000 and 100,000.
set -euo pipefail
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(40 10000 100000)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frozen='1995-03-07 09:05:01'

source "$root/bench/board.sh"
rules=$bench_rules
notices='#IDMSG\r\n1\r\n#BDAY\r\n1\r\n#PROFFLG\r\n11\r\n#PROFSIZE\r\n10\r\n'

# board DIR BIN_DIR N: a board of N users with profiles for one user in ten.
board() {
  local d=$1 bin=$2 n=$3
  mkdir -p "$d/others" "$d/msg/usr" "$d/profile"
  "$bin/make_demo_db" "$d/others" "$n"
  cp "$bin/uprank" "$d/uprank"
  make_profiles "$d" "$n"
}

# run_case DIR BIN_DIR CONFIG: runs uprank then usrexp, keeps what they printed.
run_case() {
  local d=$1 bin=$2 cfg=$3 status=0
  if [ "$cfg" = demo ]; then cp "$root/tools/demo.cfg" "$d/uprank.cfg"; else printf '%b' "$cfg" > "$d/uprank.cfg"; fi
  (cd "$d" && TZ=UTC faketime -f "$frozen" ./uprank > out.txt 2> err.txt) || status=$?
  echo "$status" > "$d/status.txt"
  status=0
  (cd "$d/others" && "$bin/usrexp" > ../csv-out.txt 2> ../csv-err.txt) || status=$?
  echo "$status" > "$d/csv-status.txt"
  rm -f "$d/uprank"
}

fail=0
for n in "${sizes[@]}"; do
  for c in rules notices demo; do
    case $c in
      rules) cfg=$rules ;;
      notices) cfg=$rules$notices ;;
      demo) cfg=demo ;;
    esac
    for side in old new; do
      bin=$old
      [ $side = new ] && bin=$new
      board "$work/$side" "$bin" "$n"
      run_case "$work/$side" "$bin" "$cfg"
    done
    # The lock files are the runs' own, never an output.
    if diff -r -x uprank.lock "$work/old" "$work/new" > "$work/diff.txt"; then
      echo "same: $n users, case $c ($(ls "$work/new/msg/usr" | wc -l) notices)"
    else
      echo "DIFFERENT: $n users, case $c"; head -20 "$work/diff.txt"; fail=1
    fi
    rm -rf "$work/old" "$work/new"
  done
done
exit $fail
