// SPDX-License-Identifier: MIT
// --backups N: the last N backups of the user file kept. The newest is always
// the backup's own name (user.bak, which --rollback puts back); the older
// ones follow it as user.bak.01, user.bak.02, ..., so that a listing shows
// them newest first. With N = 1 nothing but user.bak is ever named.
#pragma once

#include <string>
#include <string_view>

// The name of the backup `age` nights older than the newest (`backup` for 0).
std::string OlderBackupName(std::string_view backup, unsigned age);

// Moves each kept backup in the folder `dir_fd` (shown as `folder_path`) one
// name older, the oldest one past `keep` replaced; stops the program with the
// failure's number and path when a name cannot be moved (nothing installed
// yet: the user file is untouched).
void RotateBackups(int dir_fd, const std::string& folder_path, const std::string& backup, unsigned keep);
