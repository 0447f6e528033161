// SPDX-License-Identifier: MIT
// --install: the updated copy put in place of the user file at the end of a
// complete run, while the run still holds the user file, the previous user
// file kept as the backup. At every instant the user file's name holds either
// the whole old file or the whole new one.
#pragma once

#include <string>
#include <string_view>

#include "common/record_file.h"
#include "host/files.h"
#include "updater/backup_name.h"

// The status of a run that installed nothing because the user file changed
// while it ran (EX_TEMPFAIL: try again).
constexpr int kTryAgainStatus = 75;

// Installs the committed copy `copy` as the user file `user_file` (open from
// `folder` when the run began, `original_mode` its mode then). Stops with
// kTryAgainStatus, installing nothing and keeping the copy, when the user file
// is no longer what the run read; with a step's error number when a step
// fails (the user file whole, old or new). The last `backups` backups are
// kept (see backup_rotation.h). With `verbose`, says on the error
// stream what was installed and where the backup is (a night that goes well
// is silent otherwise).
void xInstallCopy(const RecordFile& user_file, const host::Folder& folder, const host::WholeOutput& copy,
                 unsigned original_mode, bool verbose, unsigned backups = 1);
