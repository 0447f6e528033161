// SPDX-License-Identifier: MIT
// The board's lock: one run at a time on a user file, taken on the lock file
// of the user file's folder. Where that folder can hold no lock file (it is
// read-only to the run), the lock file of the copy's folder serves instead:
// never a lock on the user file itself, which any account that may read it
// could hold, and the night with it. Neither: refused.
#pragma once

#include <string_view>

#include "common/record_file.h"
#include "host/files.h"

// The status of a night that waited (--wait) for a lock another run kept.
constexpr int kLockWaitStatus = 99;

// Takes the board's lock for the rest of the run, waiting up to
// `wait_seconds` while another run holds it (then one line saying the night
// was skipped, and kLockWaitStatus); any other failure stops with its number
// and the user file's name.
void LockBoard(const RecordFile& user_file, const host::Folder& folder, std::string_view copy_dos_path,
               unsigned wait_seconds);
// What a dry run asks of the same lock, taking none (waiting as LockBoard).
void ProbeBoard(const RecordFile& user_file, const host::Folder& folder, std::string_view copy_dos_path,
                unsigned wait_seconds);
// Whether another run holds the board now (for an explanation, which reckons
// with the files as they are).
bool BoardHeldByAnother(const host::Folder& folder, std::string_view copy_dos_path);
