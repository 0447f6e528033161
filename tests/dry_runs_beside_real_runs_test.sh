#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An inspection never fails a night: real runs, one after another, beside a
# loop of --explain, --dry-run and --check on the same board, all end with 0
# (an inspection takes no lock of any kind, not even for an instant), and
# the inspections' own statuses are those of a board held by a run or not.
#
#   dry_runs_beside_real_runs_test.sh UPRANK MAKE_DEMO_DB [RUNS]
set -euo pipefail
uprank=$1
make_demo_db=$2
runs=${3:-1500}
board=$(mktemp -d)
trap 'touch "$board/stop"; wait; rm -rf "$board"' EXIT
mkdir -p "$board/others" "$board/msg/usr" "$board/profile"
"$make_demo_db" "$board/others" 20 > /dev/null
cp "$uprank" "$board/uprank"
printf '#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n5\r\n#LOG\r\n1\r\n#IDMSG\r\n1\r\n#PROFFLG\r\n4\r\n' > "$board/uprank.cfg"
id=U0000001
cd "$board"
inspect() {
  local n=0 bad=0 s
  while [ ! -e stop ]; do
    case $((n % 3)) in
      0) s=0; ./uprank --explain "$id" > /dev/null 2>> inspect.err || s=$? ;;
      1) s=0; ./uprank --dry-run > /dev/null 2>> inspect.err || s=$? ;;
      2) s=0; ./uprank --check > /dev/null 2>> inspect.err || s=$? ;;
    esac
    # A dry run may find the board held by a run (5); nothing else.
    if [ "$s" -ne 0 ] && ! { [ $((n % 3)) -eq 1 ] && [ "$s" -eq 5 ]; }; then bad=$((bad + 1)); fi
    n=$((n + 1))
  done
  echo "$n $bad" > inspect.count
}
inspect &
failed=0
for _ in $(seq "$runs"); do
  ./uprank > /dev/null 2>> run.err || failed=$((failed + 1))
done
touch stop
wait
read -r inspections bad < inspect.count
echo "runs: $runs, failed: $failed; inspections beside them: $inspections, unexpected statuses: $bad"
if [ "$failed" -ne 0 ]; then sort run.err | uniq -c | head; exit 1; fi
if [ "$bad" -ne 0 ]; then sort inspect.err | uniq -c | head; exit 1; fi
[ "$inspections" -gt 100 ] || { echo "too few inspections beside the runs"; exit 1; }
