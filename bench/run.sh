#!/usr/bin/env bash
# Measures uprank and usrexp against the I/O floor of the same work, on
# generated databases of 10,000, 100,000 and 1,000,000 users (or the sizes
# given as arguments). Best of 3 runs each (more for the small sizes); prints a table. Time per user is
# net of the program's start-up on an empty database.
#
#   bash bench/run.sh [SIZE...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench >/dev/null
bin=$PWD/build-bench
work=${BENCH_DIR:-$PWD/build-bench/work}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
runs=3

# best TIME and its memory over $runs runs of: measure ARGS... (small runs
# take a few milliseconds, so they get more tries to see past the noise)
best() {
  local b="" m=""
  for _ in $(seq $runs); do
    read -r t k < <("$bin/bench/measure" "$@")
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN{exit !(t<b)}'; then b=$t; m=$k; fi
  done
  echo "$b $m"
}

# Moves the same bytes as a run with dd: reads each input, writes files of the given sizes.
floor_script() {  # floor_script OUTDIR INPUT... -- SIZE...
  local out=$1; shift
  local s="set -e;"
  while [ "$1" != "--" ]; do s+=" dd if='$1' of=/dev/null bs=64k status=none;"; shift; done
  shift
  local n=0
  for size in "$@"; do
    s+=" head -c $size /dev/zero | dd of='$out/floor$n' bs=64k iflag=fullblock status=none;"
    n=$((n + 1))
  done
  echo "$s"
}

size_of() { stat -c %s "$1"; }

# Start-up cost of each program on an empty database, taken off the per-user time.
e=$work/empty
rm -rf "$e" && mkdir -p "$e/others" "$e/msg/usr" "$e/profile"
: > "$e/others/user.dat"
: > "$e/others/person.dat"
cp "$bin/uprank" "$e/uprank"
printf '#AGEFLG\r\n10\r\n#LOG\r\n1\r\n' > "$e/uprank.cfg"
runs=15
read -r s_up _ < <(best -C "$e" -o "$e/report.txt" -- ./uprank)
read -r s_ex _ < <(best -C "$e/others" -- "$bin/usrexp")

printf '%-9s %-26s %9s %9s %6s %10s %8s\n' users case time_s floor_s ratio us/user maxrss_KiB
for n in "${sizes[@]}"; do
  runs=$((n <= 10000 ? 15 : n <= 100000 ? 5 : 3))
  d=$work/$n
  rm -rf "$d"
  mkdir -p "$d/others" "$d/msg/usr" "$d/profile" "$d/floor/msg" "$d/floor/out"
  "$bin/make_demo_db" "$d/others" "$n"
  cp "$bin/uprank" "$d/uprank"
  # One user in ten has a profile; half of those are named in lower case.
  for ((i = 10; i <= n; i += 10)); do
    id=$(printf 'U%07d' "$i")
    if ((i % 20 == 0)); then echo "profile text of $id" > "$d/profile/$id.PRF"
    else echo "profile of $id" > "$d/profile/${id,,}.prf"; fi
  done
  rules='#ACCWEIT\r\n1\r\n#POSTWEIT\r\n2\r\n#ULWEIT\r\n5\r\n#DLWEIT\r\n1\r\n#DLFLG\r\n1\r\n#MINPOINT\r\n0\r\n'
  rules+='#L1FLG\r\n2\r\n#L1POINT\r\n100\r\n#L2FLG\r\n3\r\n#L2POINT\r\n300\r\n#L3FLG\r\n4\r\n#L3POINT\r\n1000\r\n'
  rules+='#L4FLG\r\n5\r\n#L4POINT\r\n3000\r\n#L5FLG\r\n6\r\n#L5POINT\r\n10000\r\n#POSTFLG\r\n7\r\n#POST\r\n50\r\n'
  rules+='#ACCESSFLG\r\n8\r\n#ACCESS\r\n200\r\n#UPLFLG\r\n9\r\n#UPL\r\n10\r\n#AGEFLG\r\n10\r\n#AGE\r\n20\r\n#LOG\r\n1\r\n'

  # 1: rules, age (person file), log; no notices.
  printf "$rules" > "$d/uprank.cfg"
  rm -f "$d/uprank.log"
  read -r t1 m1 < <(best -C "$d" -o "$d/report.txt" -- ./uprank)
  f1s=$(floor_script "$d/floor/out" "$d/others/user.dat" "$d/others/person.dat" -- \
        "$(size_of "$d/user.new")" "$(size_of "$d/report.txt")" "$(size_of "$d/uprank.log")")
  read -r f1 _ < <(best -- bash -c "$f1s")

  # 2: the same with a notice per user and the profile rule.
  printf "$rules"'#IDMSG\r\n1\r\n#PROFFLG\r\n11\r\n#PROFSIZE\r\n10\r\n' > "$d/uprank.cfg"
  rm -f "$d/uprank.log"
  read -r t2 m2 < <(best -C "$d" -o "$d/report.txt" -- ./uprank)
  read -r ff _ < <(best -- "$bin/bench/file_floor" "$d/floor/msg" "$d/profile" "$n")
  f2=$(awk -v a="$f1" -v b="$ff" 'BEGIN{printf "%.4f", a+b}')

  # 3: usrexp.
  read -r t3 m3 < <(best -C "$d/others" -- "$bin/usrexp")
  f3s=$(floor_script "$d/floor/out" "$d/others/user.dat" "$d/others/person.dat" -- "$(size_of "$d/others/userlist.csv")")
  read -r f3 _ < <(best -- bash -c "$f3s")

  for row in "uprank:rules,age,log $t1 $f1 $m1 $s_up" "uprank:+notices,profiles $t2 $f2 $m2 $s_up" \
             "usrexp $t3 $f3 $m3 $s_ex"; do
    read -r name t f m s0 <<<"$row"
    awk -v n="$n" -v c="$name" -v t="$t" -v f="$f" -v m="$m" -v s0="$s0" \
      'BEGIN{printf "%-9d %-26s %9.3f %9.3f %6.2f %10.3f %8d\n", n, c, t, f, t/f, (t-s0)*1e6/n, m}'
  done
done
