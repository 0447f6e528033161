// SPDX-License-Identifier: MIT
// --rollback: the backup --install kept put back as the user file, for a bad
// night. Only while the user file is still, byte for byte, the copy that
// --install put there (its record says so): a sign-up or any other change
// since would be lost, so then nothing is changed and the status is 75. The
// user file is taken as a run takes it (its folder's lock, its write bits
// away until the end), the backup keeps its own mode and owner, and the
// folder is flushed before the one line that says what was done.
#pragma once

#include "updater/settings.h"

// `wait_seconds`: how long to wait for the board's lock (--wait).
[[noreturn]] void RollBackInstall(const Settings& s, unsigned wait_seconds);
