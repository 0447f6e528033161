# Sourced by the benchmark scripts: the profiles of a benchmark board.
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
