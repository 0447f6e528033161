# SPDX-License-Identifier: MIT
# Sourced by the benchmark scripts: the rules and the profiles of a benchmark
# board.
#
# `bench_rules`: weights, the five levels, the download, post, access, upload
# and age rules (so the person file is read), and the change log.
bench_rules='#ACCWEIT\r\n1\r\n#POSTWEIT\r\n2\r\n#ULWEIT\r\n5\r\n#DLWEIT\r\n1\r\n#DLFLG\r\n1\r\n#MINPOINT\r\n0\r\n'
bench_rules+='#L1FLG\r\n2\r\n#L1POINT\r\n100\r\n#L2FLG\r\n3\r\n#L2POINT\r\n300\r\n#L3FLG\r\n4\r\n#L3POINT\r\n1000\r\n'
bench_rules+='#L4FLG\r\n5\r\n#L4POINT\r\n3000\r\n#L5FLG\r\n6\r\n#L5POINT\r\n10000\r\n#POSTFLG\r\n7\r\n#POST\r\n50\r\n'
bench_rules+='#ACCESSFLG\r\n8\r\n#ACCESS\r\n200\r\n#UPLFLG\r\n9\r\n#UPL\r\n10\r\n#AGEFLG\r\n10\r\n#AGE\r\n20\r\n#LOG\r\n1\r\n'
#
#   make_profiles DIR COUNT: one user in ten has a profile in DIR/profile; half
#   of those are named in lower case, as a board carried over from DOS and
#   edited on Linux may have them.
make_profiles() {
  local dir=$1 n=$2 i id
  mkdir -p "$dir/profile"
  for ((i = 10; i <= n; i += 10)); do
    printf -v id 'U%07d' "$i"
    if ((i % 20 == 0)); then echo "profile text of $id" > "$dir/profile/$id.PRF"
    else echo "profile of $id" > "$dir/profile/${id,,}.prf"; fi
  done
}

#   profiles_every DIR COUNT STEP: a profile for every STEP-th user in DIR,
#   half of them named in lower case.
profiles_every() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
d, n, step = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(d, exist_ok=True)
for i in range(step, n + 1, step):
    name = "U%07d.PRF" % i
    if (i // step) % 2: name = name.lower()
    with open(os.path.join(d, name), "w") as f:
        f.write("profile of U%07d\n" % i)
PY
}

#   small_ids USER_FILE PROFILE_DIR: every ID of the user file in small
#   letters, and a profile for every user named as a run names it (ID.PRF:
#   u0000001.PRF, a name of mixed case).
small_ids() {
  python3 - "$1" "$2" <<'PY'
import mmap, os, sys
users, d = sys.argv[1], sys.argv[2]
os.makedirs(d, exist_ok=True)
with open(users, "r+b") as f:
    m = mmap.mmap(f.fileno(), 0)
    for o in range(0, len(m) - 97, 98):
        n = m[o]
        m[o + 1:o + 1 + n] = m[o + 1:o + 1 + n].lower()
        with open(os.path.join(d, m[o + 1:o + 1 + n].decode("latin-1") + ".PRF"), "w") as p:
            p.write("profile\n")
    m.flush()
PY
}
