#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The systemd service, timer and failure hook shipped for the nightly run:
# they verify, with the drop-in example of the service's comment too (which
# must reset ReadWritePaths= before naming its own), and the service's
# exposure (systemd-analyze security) is at most 2.0. Skipped (77) where
# systemd-analyze is missing.
set -euo pipefail
uprank=$1
root=$(cd "$(dirname "$0")/.." && pwd)
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@UPRANK_BINDIR@/uprank|$uprank|" "$root/contrib/uprank.service.in" > "$work/uprank.service"
cp "$root/contrib/uprank.timer" "$root/contrib/uprank-failure@.service" "$work/"
(cd "$work" && systemd-analyze verify --man=no ./uprank.service ./uprank.timer ./uprank-failure@uprank.service.service)
# A night that fails says so; the configuration is checked before the run;
# the report is emptied each night; the timer catches up a night missed.
grep -q '^OnFailure=uprank-failure@%n.service$' "$work/uprank.service" || { echo "no OnFailure="; exit 1; }
grep -q "^ExecStartPre=$uprank --check " "$work/uprank.service" || { echo "no check before the run"; exit 1; }
grep -q "^ExecStart=$uprank --install .* --report " "$work/uprank.service" || { echo "the report is not the run's own file"; exit 1; }
# The log where the crontab line and the logrotate snippet have it.
grep -q '^LogsDirectory=uprank$' "$work/uprank.service" || { echo "no LogsDirectory="; exit 1; }
for f in "$work/uprank.service" "$root/contrib/uprank.cron.in" "$root/contrib/uprank.logrotate"; do
  grep -q '/var/log/uprank/uprank.log' "$f" || { echo "$f names another log"; exit 1; }
done
# The drop-in of the comment, with its paths made real, over the service.
mkdir -p "$work/uprank.service.d" "$work/bbs"
sed -n '/^#   \[Service\]$/,/^# then:/p' "$work/uprank.service" | sed '$d' | sed 's/^#   //' |
  sed "s|/srv/bbs|$work/bbs|g" > "$work/uprank.service.d/override.conf"
grep -q '^User=' "$work/uprank.service.d/override.conf" || { echo "no drop-in in the service's comment"; exit 1; }
awk '/^ReadWritePaths=/ { if (!seen++ && $0 != "ReadWritePaths=") bad = 1 } END { exit bad || !seen }' \
  "$work/uprank.service.d/override.conf" || { echo "the drop-in does not reset ReadWritePaths= first"; exit 1; }
(cd "$work" && SYSTEMD_UNIT_PATH="$work:" systemd-analyze verify --man=no uprank.service)
grep -q '^Persistent=true$' "$work/uprank.timer" || { echo "the timer is not persistent"; exit 1; }
# A night that installed nothing (75) is tried again, a few minutes later.
grep -q '^Restart=on-failure$' "$work/uprank.service" || { echo "75 is not tried again"; exit 1; }
grep '^RestartPreventExitStatus=[0-9]' "$work/uprank.service" | grep -qv '[ =]75\b' || { echo "75 is not tried again"; exit 1; }
for status in 1 2 5 64 100 101 106 160 203; do
  grep '^RestartPreventExitStatus=[0-9]' "$work/uprank.service" | grep -Eq "[ =]$status( |\$)" ||
    { echo "$status is tried again"; exit 1; }
done
exposure=$(cd "$work" && systemd-analyze security --offline=yes ./uprank.service 2>&1 |
           sed -n 's/.*Overall exposure level for uprank.service: \([0-9.]*\).*/\1/p')
echo "exposure: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }'
