#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A host function's result dropped without a word is a compile error; with
# (void) it compiles.
#
#   bash tests/dropped_result_test.sh CXX SOURCE_DIR
set -uo pipefail
cxx=$1
root=$2
src=$root/tests/dropped_result_check.cpp
compile() { "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$root" "$@" "$src" 2>&1; }
if ! out=$(compile -DSAY_WHY); then
  echo "the call that says (void) does not compile:"
  echo "$out"
  exit 1
fi
if out=$(compile); then
  echo "a dropped host result compiles"
  exit 1
fi
if ! grep -q nodiscard <<<"$out"; then
  echo "a dropped host result fails for another reason:"
  echo "$out"
  exit 1
fi
echo "ok"
