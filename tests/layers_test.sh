#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The floors of the house: nothing above host/ includes a system header or
# takes a symbol from outside the project but the C++ runtime's and the C
# library's memory and argument routines (no system call), and no two files of
# a room use each other.
#
#   bash tests/layers_test.sh SOURCE_DIR HOST_LIB LIB_ABOVE_HOST...
set -euo pipefail
src=$1
host_lib=$2
shift 2
fail=0

# getopt_long reads the command line; it asks nothing of the system.
headers=$(grep -Hn '^#include <[^>]*[./][^>]*>' "$src"/common/* "$src"/updater/* "$src"/exporter/* |
  grep -v '<getopt.h>' || true)
if [ -n "$headers" ]; then
  echo "a system header above host/:"; echo "$headers"; fail=1
fi

defined=$(nm --defined-only -g "$host_lib" "$@" | awk 'NF == 3 { print $3 }' | sort -u)
taken=$(nm -u "$@" | awk 'NF >= 2 { print $NF }' | sort -u)
allowed='^(_Z|__cxa_|_Unwind_|__gxx_personality|__(asan|ubsan|tsan|sanitizer)_)'
allowed+='|^(__stack_chk_fail|_GLOBAL_OFFSET_TABLE_|__dso_handle|__tls_get_addr|__libc_single_threaded|__errno_location)$'
allowed+='|^(memcpy|memmove|memset|memcmp|memchr|strlen|malloc|free|pthread_mutex_lock|pthread_mutex_unlock)$'
allowed+='|^(strtol|strtoul|strtoll|strtoull)$'  # std::stoul and its kin
allowed+='|^(getopt_long|optarg|opterr|optind|optopt)$'
outside=$(comm -23 <(echo "$taken") <(echo "$defined") | grep -vE "$allowed" || true)
if [ -n "$outside" ]; then
  echo "called above host/ from outside the project (a system call goes through host/):"; echo "$outside"; fail=1
fi

for room in host common updater exporter; do
  pairs=$(cd "$src" && for f in "$room"/*; do
    grep -o "^#include \"$room/[a-z_]*\.h\"" "$f" | sed "s|.*\"\\(.*\\)\\.h\"|${f%.*} \\1|" || true
  done | awk '$1 != $2' | sort -u)
  while read -r a b; do
    [ -n "$a" ] || continue
    if grep -qx "$b $a" <<< "$pairs" && [[ "$a" < "$b" ]]; then
      echo "$a and $b use each other"; fail=1
    fi
  done <<< "$pairs"
done
exit $fail
