#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two programs and the demo generator (nothing of the test or fuzz
# toolchain), makes a demo board of made-up users under build/demo and runs
# uprank on it (then usrexp on the same user database). Afterwards
# `cmake --install build --prefix /usr/local` installs from the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target uprank usrexp make_demo_db -j "$(nproc)"
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/others" "$demo/msg/usr" "$demo/profile"
build/make_demo_db "$demo/others" 40
cp build/uprank "$demo/uprank"
cp tools/demo.cfg "$demo/uprank.cfg"
# A few users have written a profile; some names are upper case, as from DOS.
printf 'Hello, I am the sysop of this board.\r\n' > "$demo/profile/U0000001.PRF"
printf 'hi\r\n' > "$demo/profile/u0000002.prf"
printf 'I like old computers and long nights online.\r\n' > "$demo/profile/U0000003.prf"
echo "--- uprank on $demo (report on standard output) ---"
(cd "$demo" && ./uprank)
echo "--- status $? ; change log $demo/uprank.log, notices in $demo/msg/usr, updated copy $demo/user.new ---"
(cd "$demo/others" && ../../usrexp)
echo "--- usrexp wrote $demo/others/userlist.csv (Shift-JIS) ---"
