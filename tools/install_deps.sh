#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the project needs, only those that are
# missing. With "demo": only what building the programs needs.
set -euo pipefail
if [ "${1:-}" = demo ]; then
  packages=(cmake make g++)
else
  packages=(cmake make ninja-build g++ libgtest-dev faketime clang libclang-rt-14-dev man-db groff util-linux strace mandoc lintian acl)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing the missing Debian packages: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
