#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The recipes the README and usrexp(1) give for reading the export, run as
# given on a board whose handles include one cut inside a double-byte
# character: the pandas lines read every user, and LibreOffice's conversion
# of a --bom export keeps every field (converted back, the rows are the
# export's). Each part is skipped where pandas or soffice is missing; the
# test (77) where both are.
#
#   spreadsheet_recipes_test.sh USREXP MAKE_DEMO_DB
set -euo pipefail
usrexp=$(realpath "$1")
make_demo_db=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
python=
for p in python3 /usr/bin/python3; do
  if command -v "$p" > /dev/null && "$p" -c 'import pandas' 2> /dev/null; then python=$p; break; fi
done
soffice=$(command -v soffice || true)
[ -n "$python" ] || [ -n "$soffice" ] || { echo "neither pandas nor soffice here"; exit 77; }
"$make_demo_db" "$work" 30 > /dev/null
# User 3's handle: "ab" and the lead byte of a double-byte character, cut there.
printf '\003ab\202' | dd of="$work/user.dat" bs=1 seek=$((2 * 98 + 26)) conv=notrunc status=none
"$usrexp" -C "$work" > /dev/null
# The page's text as it renders (one command over several lines).
page() { MANWIDTH=200 man -l "$root/man/usrexp.1" 2> /dev/null | sed 's/^ *//'; }

if [ -n "$python" ]; then
  readme=$(grep -o 'pandas\.read_csv("userlist\.csv"[^`]*' "$root/README.md")
  [ -n "$readme" ] || fail "no pandas line in the README"
  rows=$(cd "$work" && "$python" -c "import pandas; print(len($readme))") || fail "the README's line: $readme"
  [ "$rows" -eq 30 ] || fail "the README's line read $rows rows"
  line=$(page | sed -n '/^python3 -c .import pandas; print(pandas.read_csv("userlist.csv",$/,/))\x27$/p' | tr '\n' ' ')
  [ -n "$line" ] || fail "no pandas line for the stored file in usrexp(1)"
  line=${line//python3/$python}
  (cd "$work" && sh -c "$line" > "$work/pandas.txt") || fail "the page's line: $line"
  grep -q '\[30 rows' "$work/pandas.txt" || fail "the page's line: $(tail -1 "$work/pandas.txt")"
else
  echo "no pandas here: its lines not run"
fi

if [ -n "$soffice" ]; then
  recipe=$(page | sed -n '/^usrexp --bom -o list.csv &&$/,/convert-to ods list.csv$/p' | tr '\n' ' ')
  [ -n "$recipe" ] || fail "no LibreOffice recipe for a --bom export in usrexp(1)"
  recipe=${recipe//usrexp /$usrexp -C $work }
  (cd "$work" && HOME=$work sh -c "$recipe" > /dev/null 2>&1) || fail "the recipe: $recipe"
  mkdir "$work/back"
  (cd "$work" && HOME=$work "$soffice" --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' \
     --outdir back list.ods > /dev/null 2>&1) || fail "converting back"
  py=${python:-python3}
  "$py" - "$work/list.csv" "$work/back/list.csv" << 'EOF' || fail "LibreOffice changed fields"
import csv, sys
rows = [list(csv.reader(open(f, encoding="utf-8-sig", newline=""))) for f in sys.argv[1:3]]
bad = [i for i, (a, b) in enumerate(zip(*rows)) if a != b]
sys.exit(1 if bad or len(rows[0]) != len(rows[1]) or len(rows[0]) != 31 else 0)
EOF
else
  echo "no soffice here: its recipe not run"
fi
echo "spreadsheet recipes: ok"
