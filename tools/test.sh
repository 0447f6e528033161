#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs the whole test suite, warnings as errors. With
# --sanitize the build (in build-asan) uses AddressSanitizer and UBSan; with
# --threads (in build-tsan) ThreadSanitizer; with --release (in build-release)
# it is the build the README's demo and package make (Release, the default
# generator), tests included, so that what only the optimiser warns of is seen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
dir=build-test
flags=(-G Ninja -DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DSANITIZE=ON)
  export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--threads" ]; then
  dir=build-tsan
  flags+=(-DSANITIZE_THREAD=ON)
  export TSAN_OPTIONS=halt_on_error=1:exitcode=66
elif [ "${1:-}" = "--release" ]; then
  dir=build-release
  flags=(-DWARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=Release)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
