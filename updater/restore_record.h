// SPDX-License-Identifier: MIT
// The restore record "uprank.restore" beside the user file: the user file's
// mode and identity (and the change log's size before the run, while the run
// writes it), as one line of text, and reading one back.
#pragma once

#include <string>
#include <string_view>

// The name of the restore record, in the user file's folder.
constexpr const char* kRestoreRecordName = "uprank.restore";

// True when `name` (the last part of an output's path) is the record's name in
// some letter case: no output may take it.
bool IsRestoreRecordName(std::string_view name);

struct RestoreRecord {
  unsigned mode = 0;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  // The change log and its size before the run, while the run writes it.
  bool has_log = false;
  unsigned long long log_dev = 0;
  unsigned long long log_ino = 0;
  unsigned long long log_size = 0;
  std::string log_stamp;  // the stamp of the run's heading (empty: an earlier version's record)
};
// The text of a record, and reading one back; false for anything that is not
// exactly one.
std::string FormatRestoreRecord(const RestoreRecord& r);
bool ParseRestoreRecord(std::string_view text, RestoreRecord* r);

// Permission bits as chmod writes them: four octal digits (0640).
std::string OctalMode(unsigned v);
