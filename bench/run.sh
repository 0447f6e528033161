#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures uprank and usrexp against the floor of the same work: bench/io_floor
# moves exactly the bytes a run must move, the way a run must move them (blocks
# of 128 KiB, existing outputs overwritten in place, the report to a file as
# standard output, the same flushes to stable storage), and nothing else, as
# fast as a small C program does. For cases 1, 4 and 6 the floor's way of
# writing is calibrated first (best_write), for each of three kinds: on one
# thread (plain writes, write-back every 1 to 8 MiB, the outputs by turns), the
# inputs read ahead on a second thread while the first writes, and a thread for
# each file; each program is shown against the fastest of each kind.
# Program and floor are timed in interleaved pairs (A, B, A, B, ...); the table
# gives the min and median of each and of the ratio. `dd bs=64k` moving the same
# bytes is printed beside them for reference.
#
#   bash bench/run.sh [SIZE...]          (default 10000 100000 1000000)
#   PAIRS=8 CASES="1 4" BENCH_DIR=/big/disk bash bench/run.sh 4000000
#
# CASES picks the cases (default all): 1 rules, age and log; 2 with notices
# that exist; 3 with notices in an empty folder; 4 usrexp; 5 the profile rule
# (case 1 with #PROFFLG against case 1 without it, on boards where 0.03%, 10%
# and 100% of the users have a profile: the "floor" column is then the run
# without the rule); 6 cases 1 and 4 on a board whose texts fill their fields
# (make_demo_db --full: about 159 CSV bytes a user). Case 3 empties a
# folder of a notice per user before each run, minutes at 1,000,000 users:
# from 1,000,000 users it takes PAIRS_NEW pairs (default 2). Case 7 measures
# the helper threads: each program as it runs against the same program with
# UPRANK_THREADS=1 (the "floor" column), for the rules alone, the profile
# rule with a profile for one user in ten and for every user, and usrexp.
# Case 5 also sets the rule's own cost (its median time less the median of
# the run without it) against its kernel floor: `io_floor lookups`, one
# listing of the profile folder and a look-up of each profile on the helpers
# the run may use. Case 8 is a board whose IDs are in small letters, so that
# every profile (u0000001.PRF) and every notice (u0000001.MSG) mixes capitals
# and small letters: the profile rule, its cost against the floor, and the
# notices, existing and new (PAIRS_NEW pairs from 1,000,000 users).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench >/dev/null
bin=$PWD/build-bench
measure=$bin/bench/measure
floor=$bin/bench/io_floor
work=${BENCH_DIR:-$PWD/build-bench/work}
pairs=${PAIRS:-8}
cases=" ${CASES:-1 2 3 4 5 6 7 8} "
want() { [[ $cases == *" $1 "* ]]; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

size_of() { stat -c %s "$1"; }
source bench/board.sh

# stats V...: min and median of the values.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.4f %.4f\n", v[1], m}'; }

# pair NAME USERS STARTUP PREP_A CMD_A :: PREP_B CMD_B: runs A and B in turn
# $pairs times (each PREP untimed, just before its command) and prints a row.
pair() {
  local name=$1 n=$2 s0=$3 prep_a=$4; shift 4
  local cmd_a=() cmd_b=()
  while [ "$1" != "::" ]; do cmd_a+=("$1"); shift; done
  shift
  local prep_b=$1; shift
  cmd_b=("$@")
  local ta=() tb=() ratio=() rss=0 t k
  for _ in $(seq "$pairs"); do
    eval "$prep_a"
    read -r t k < <("$measure" "${cmd_a[@]}")
    ta+=("$t"); [ "$k" -gt "$rss" ] && rss=$k
    eval "$prep_b"
    read -r tf _ < <("$measure" "${cmd_b[@]}")
    tb+=("$tf")
    ratio+=("$(awk -v a="$t" -v b="$tf" 'BEGIN{printf "%.4f", a/b}')")
  done
  read -r amin amed < <(stats "${ta[@]}")
  read -r bmin bmed < <(stats "${tb[@]}")
  read -r rmin rmed < <(stats "${ratio[@]}")
  last_amed=$amed last_bmed=$bmed
  awk -v n="$n" -v c="$name" -v amin="$amin" -v amed="$amed" -v bmin="$bmin" -v bmed="$bmed" \
      -v rmin="$rmin" -v rmed="$rmed" -v s0="$s0" -v m="$rss" \
    'BEGIN{printf "%-8d %-22s %8.3f %8.3f %8.3f %8.3f %6.2f %6.2f %8.3f %7d\n", n, c, amin, amed, bmin, bmed, rmin, rmed, (amed-s0)*1e6/n, m}'
}

# best_write PREP ARGS...: the fastest way the floor (measure ARGS) spreads
# its work, best of two runs of each, for each kind: on one thread (plain,
# write-back every 1 to 8 MiB, the outputs by turns) into $floor_one, the
# inputs read ahead on a second thread into $floor_ahead, and a thread for
# each file into $floor_threads.
best_write() {
  local prep=$1; shift
  local s t m kind
  declare -A best=() best_t=()
  for s in plain wb:1 wb:2 wb:4 wb:8 mix:1 mix:4 mix:8 ahead ahead:1 ahead:2 ahead:4 ahead:8 \
           threads:1 threads:2 threads:4 threads:8; do
    m=""
    for _ in 1 2; do
      eval "$prep"
      read -r t _ < <(FLOOR_WRITE=$s "$measure" "$@")
      if [ -z "$m" ] || awk -v t="$t" -v b="$m" 'BEGIN{exit !(t<b)}'; then m=$t; fi
    done
    case $s in ahead*) kind=ahead ;; threads:*) kind=threads ;; *) kind=one ;; esac
    if [ -z "${best_t[$kind]:-}" ] || awk -v t="$m" -v b="${best_t[$kind]}" 'BEGIN{exit !(t<b)}'; then
      best[$kind]=$s best_t[$kind]=$m
    fi
  done
  floor_one=${best[one]} floor_ahead=${best[ahead]} floor_threads=${best[threads]}
}

# against NAME PREP_A CMD_A... :: PREP_B FLOOR...: the program against the
# calibrated floor of each kind, a row each.
against() {
  local name=$1 prep_a=$2; shift 2
  local cmd_a=()
  while [ "$1" != "::" ]; do cmd_a+=("$1"); shift; done
  shift
  local prep_b=$1 s0=$s_up; shift
  [[ $name == *usrexp* ]] && s0=$s_ex
  export FLOOR_WRITE=$floor_one
  pair "$name" "$n" "$s0" "$prep_a" "${cmd_a[@]}" :: "$prep_b" "$@"
  export FLOOR_WRITE=$floor_ahead
  pair "  read ahead $floor_ahead" "$n" "$s0" "$prep_a" "${cmd_a[@]}" :: "$prep_b" "$@"
  export FLOOR_WRITE=$floor_threads
  pair "  per file $floor_threads" "$n" "$s0" "$prep_a" "${cmd_a[@]}" :: "$prep_b" "$@"
  unset FLOOR_WRITE
  echo "         (the floors: one thread FLOOR_WRITE=$floor_one, read ahead $floor_ahead, a thread a file $floor_threads)"
}

# update_pairs NAME: uprank on the board at hand against update_floor, its
# ways of writing calibrated first.
update_pairs() {
  best_write 'rm -f "$d/floor/uprank.log"' -o "$d/floor/report.txt" -- "${update_floor[@]}"
  against "$1" 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank :: \
    'rm -f "$d/floor/uprank.log"' -o "$d/floor/report.txt" -- "${update_floor[@]}"
}

# export_pair NAME: usrexp on the board at hand (its export made, $csv bytes)
# against the floors of a calibration.
export_pair() {
  export_floor=("$floor" export "$users" "$persons" "$d/floor/userlist.csv" "$csv")
  best_write ':' -- "${export_floor[@]}"
  against "$1" ':' -C "$d/others" -- "$bin/usrexp" :: ':' -- "${export_floor[@]}"
}

# lookup_floor DIR: the profile rule's cost (the last pair's medians: with the
# rule less without it) against its kernel floor, io_floor lookups DIR on the
# helpers the run may use ($pairs runs).
helpers=$(($(nproc) - 1)); ((helpers <= 14)) || helpers=14; ((helpers >= 1)) || helpers=1
lookup_floor() {
  local ts=() t
  for _ in $(seq "$pairs"); do read -r t _ < <("$measure" -- "$floor" lookups "$1" "$helpers"); ts+=("$t"); done
  read -r fmin fmed < <(stats "${ts[@]}")
  awk -v n="$n" -v a="$last_amed" -v b="$last_bmed" -v fmin="$fmin" -v fmed="$fmed" \
    'BEGIN{c=a-b; printf "%-8d %-22s %8s %8.3f %8.3f %8.3f %6s %6.2f\n", n, "  the rule: cost/floor", "", c, fmin, fmed, "", c/fmed}'
}

# dd_reference INPUT... -- OUTPUT_SIZE...: dd bs=64k reading the inputs and
# writing files of the sizes (each flushed), best of 3.
dd_reference() {
  local s="set -e;" out=$d/floor/dd n=0
  while [ "$1" != "--" ]; do s+=" dd if='$1' of=/dev/null bs=64k status=none;"; shift; done
  shift
  for size in "$@"; do
    s+=" head -c $size /dev/zero | dd of='$out$n' bs=64k iflag=fullblock conv=fsync status=none;"
    n=$((n + 1))
  done
  local best=""
  for _ in 1 2 3; do
    read -r t _ < <("$measure" -- bash -c "$s")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN{exit !(t<b)}'; then best=$t; fi
  done
  printf '%-8s %-22s %8.3f\n' "" "  dd bs=64k reference" "$best"
}

rules=$bench_rules
notices='#IDMSG\r\n1\r\n#PROFFLG\r\n11\r\n#PROFSIZE\r\n10\r\n'

# Start-up of each program on an empty database, taken off the time per user.
e=$work/empty
rm -rf "$e" && mkdir -p "$e/others" "$e/msg/usr" "$e/profile"
: > "$e/others/user.dat"
: > "$e/others/person.dat"
cp "$bin/uprank" "$e/uprank"
printf "$rules$notices" > "$e/uprank.cfg"
startup() {
  local ts=()
  for _ in $(seq 15); do read -r t _ < <("$measure" "$@"); ts+=("$t"); done
  stats "${ts[@]}" | cut -d' ' -f2
}
s_up=$(startup -C "$e" -o "$e/report.txt" -- ./uprank)
s_ex=$(startup -C "$e/others" -- "$bin/usrexp")

printf '%-8s %-22s %8s %8s %8s %8s %6s %6s %8s %7s\n' users case min_s med_s floor_min floor_med r_min r_med us/user rss_KiB
for n in "${sizes[@]}"; do
  d=$work/$n
  rm -rf "$d"
  mkdir -p "$d/others" "$d/msg/usr" "$d/profile" "$d/floor/msg"
  "$bin/make_demo_db" "$d/others" "$n"
  cp "$bin/uprank" "$d/uprank"
  make_profiles "$d" "$n"
  users=$d/others/user.dat
  persons=$d/others/person.dat

  # 1: rules, age (person file), log; no notices.
  printf "$rules" > "$d/uprank.cfg"
  rm -f "$d/uprank.log" && (cd "$d" && ./uprank > report.txt)
  report=$(size_of "$d/report.txt") log=$(size_of "$d/uprank.log")
  cp "$d/user.new" "$d/floor/user.new"
  update_floor=("$floor" update "$users" "$persons" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log")
  want 1 && update_pairs "uprank:rules,age,log"
  want 1 && dd_reference "$users" "$persons" -- "$(size_of "$d/user.new")" "$report" "$log"

  # 5: the profile rule's own cost, for three shares of users with a profile.
  if want 5; then
    printf "$rules" > "$d/without.cfg"
    for step in 3333 10 1; do
      p=$d/prof$step
      profiles_every "$p" "$n" "$step"
      printf "$rules#PROFFLG\r\n11\r\n#PROFDIR\r\n$p\r\n" > "$d/with.cfg"
      pair "profiles 1/$step" "$n" 0 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank -c with.cfg :: \
        'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank -c without.cfg
      lookup_floor "$p"
      rm -rf "$p"
    done
  fi

  if want 2 || want 3; then
  # 2: the same with a notice per user (all there from an earlier run) and the
  # profile rule; the floor overwrites the same notices.
  printf "$rules$notices" > "$d/uprank.cfg"
  rm -f "$d/uprank.log" && (cd "$d" && ./uprank > report.txt)
  report=$(size_of "$d/report.txt") log=$(size_of "$d/uprank.log")
  notice=$(size_of "$d/msg/usr/U0000001.MSG")
  cp -r "$d/msg/usr/." "$d/floor/msg/"
  want 2 && pair "uprank:+notices(exist)" "$n" "$s_up" 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank :: \
    'rm -f "$d/floor/uprank.log"' -o "$d/floor/report.txt" -- \
    "$floor" update "$users" "$persons" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log" \
    "$d/floor/msg" "$n" "$notice" overwrite "$d/profile"
  # The same against a floor that also checks each notice once open (fstat).
  want 2 && FLOOR_NOTICE_CHECK=1 pair "  floor +fstat" "$n" "$s_up" 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank :: \
    'rm -f "$d/floor/uprank.log"' -o "$d/floor/report.txt" -- \
    "$floor" update "$users" "$persons" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log" \
    "$d/floor/msg" "$n" "$notice" overwrite "$d/profile"

  # 3: the same on an empty notice folder; the floor creates them with O_EXCL.
  pairs_all=$pairs
  ((n < 1000000)) || pairs=${PAIRS_NEW:-2}
  want 3 && pair "uprank:+notices(new)" "$n" "$s_up" 'rm -f "$d/uprank.log"; rm -rf "$d/msg/usr"; mkdir "$d/msg/usr"' \
    -C "$d" -o "$d/report.txt" -- ./uprank :: \
    'rm -f "$d/floor/uprank.log"; rm -rf "$d/floor/msg"; mkdir "$d/floor/msg"' -o "$d/floor/report.txt" -- \
    "$floor" update "$users" "$persons" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log" \
    "$d/floor/msg" "$n" "$notice" create "$d/profile"
  pairs=$pairs_all
  rm -rf "$d/floor/msg" "$d/msg/usr"
  fi

  # 4: usrexp.
  (cd "$d/others" && "$bin/usrexp")
  csv=$(size_of "$d/others/userlist.csv")
  cp "$d/others/userlist.csv" "$d/floor/userlist.csv"
  want 4 && export_pair "usrexp"
  want 4 && dd_reference "$users" "$persons" -- "$csv"
  # 6: cases 1 and 4 again on a board of full texts.
  if want 6; then
    "$bin/make_demo_db" --full "$d/others" "$n"
    printf "$rules" > "$d/uprank.cfg"
    rm -f "$d/uprank.log" && (cd "$d" && ./uprank > report.txt)
    report=$(size_of "$d/report.txt") log=$(size_of "$d/uprank.log")
    cp "$d/user.new" "$d/floor/user.new"
    update_floor=("$floor" update "$users" "$persons" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log")
    update_pairs "full:uprank:rules,log"
    (cd "$d/others" && "$bin/usrexp")
    csv=$(size_of "$d/others/userlist.csv")
    cp "$d/others/userlist.csv" "$d/floor/userlist.csv"
    export_pair "full:usrexp"
  fi
  # 7: the helper threads' gain: the run as it is against the run alone.
  if want 7; then
    printf "$rules" > "$d/uprank.cfg"
    pair "threads:rules,log" "$n" 0 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank :: \
      'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- env UPRANK_THREADS=1 ./uprank
    for step in 10 1; do
      p=$d/prof$step
      profiles_every "$p" "$n" "$step"
      printf "$rules#PROFFLG\r\n11\r\n#PROFDIR\r\n$p\r\n" > "$d/with.cfg"
      pair "threads:profiles 1/$step" "$n" 0 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank -c with.cfg :: \
        'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- env UPRANK_THREADS=1 ./uprank -c with.cfg
      rm -rf "$p"
    done
    pair "threads:usrexp" "$n" 0 ':' -C "$d/others" -- "$bin/usrexp" :: \
      ':' -C "$d/others" -- env UPRANK_THREADS=1 "$bin/usrexp"
  fi
  # 8: IDs in small letters: every profile and notice named in mixed case.
  if want 8; then
    "$bin/make_demo_db" "$d/others" "$n"
    small_ids "$d/others/user.dat" "$d/profile8"
    printf "$rules" > "$d/without.cfg"
    printf "$rules#PROFFLG\r\n11\r\n#PROFDIR\r\n$d/profile8\r\n" > "$d/with.cfg"
    pair "mixed: profiles 1/1" "$n" 0 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank -c with.cfg :: \
      'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank -c without.cfg
    lookup_floor "$d/profile8"
    printf "$rules#IDMSG\r\n1\r\n#PROFFLG\r\n11\r\n#PROFSIZE\r\n10\r\n#PROFDIR\r\n$d/profile8\r\n" > "$d/uprank.cfg"
    rm -rf "$d/msg/usr" "$d/floor/msg" && mkdir -p "$d/msg/usr" "$d/floor/msg"
    rm -f "$d/uprank.log" && (cd "$d" && ./uprank > report.txt)
    report=$(size_of "$d/report.txt") log=$(size_of "$d/uprank.log")
    notice=$(size_of "$d/msg/usr/u0000001.MSG")
    cp -r "$d/msg/usr/." "$d/floor/msg/"
    export FLOOR_SMALL_IDS=1
    pair "mixed: notices(exist)" "$n" "$s_up" 'rm -f "$d/uprank.log"' -C "$d" -o "$d/report.txt" -- ./uprank :: \
      'rm -f "$d/floor/uprank.log"' -o "$d/floor/report.txt" -- \
      "$floor" update "$d/others/user.dat" "$d/others/person.dat" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log" \
      "$d/floor/msg" "$n" "$notice" overwrite "$d/profile8"
    pairs_all=$pairs
    ((n < 1000000)) || pairs=${PAIRS_NEW:-2}
    pair "mixed: notices(new)" "$n" "$s_up" 'rm -f "$d/uprank.log"; rm -rf "$d/msg/usr"; mkdir "$d/msg/usr"' \
      -C "$d" -o "$d/report.txt" -- ./uprank :: \
      'rm -f "$d/floor/uprank.log"; rm -rf "$d/floor/msg"; mkdir "$d/floor/msg"' -o "$d/floor/report.txt" -- \
      "$floor" update "$d/others/user.dat" "$d/others/person.dat" "$d/floor/user.new" "$report" "$d/floor/uprank.log" "$log" \
      "$d/floor/msg" "$n" "$notice" create "$d/profile8"
    pairs=$pairs_all
    unset FLOOR_SMALL_IDS
    rm -rf "$d/profile8" "$d/msg/usr" "$d/floor/msg"
  fi
  rm -rf "$d"  # the next size needs the room
done
