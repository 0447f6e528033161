// SPDX-License-Identifier: MIT
// Users evaluated ahead of the run on other processors. Helper threads read
// the user and person files' records by position (the run's own reading
// untouched), apply the rules, look up profiles and format the report
// lines, so the run mostly finds a user done and only writes the outputs, in
// order. The helpers change nothing and report nothing: what they could not
// be sure of (a failed or short read, a profile that needs the run's own
// look-up) is left to the run, which then reads or evaluates that user
// itself exactly as without them.
#pragma once

#include <cstdint>

#include "common/record_file.h"
#include "common/user_records.h"
#include "host/files.h"
#include "updater/flag_eval.h"
#include "updater/report_line.h"
#include "updater/settings.h"

// A user the helpers evaluated: the record with its new flags, the
// evaluation and the report line.
struct UserAhead {
  UserRecord user;
  Evaluation e;
  uint8_t line_length;
  char line[kMaxReportLine];
};

// Starts the helpers when they pay: more than one processor to run on and a
// user file of several thousand records not read yet. `persons` is the
// person file when the run reads it, else nullptr; `profiles` the profile
// folder when the profile rule is on, else nullptr. Also when the helpers do
// not start, the run's outputs are the same.
void StartUserLookahead(const Settings& s, Date today, const RecordFile& users, const RecordFile* persons,
                        const host::Folder* profiles);
// The helpers' answer for record `index` (asked in increasing order), valid
// until the next call; nullptr when the run is to read and evaluate that user
// itself.
const UserAhead* UserFromLookahead(uint64_t index);
// Ends the helpers and waits for them.
void StopUserLookahead();
