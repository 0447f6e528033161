// SPDX-License-Identifier: MIT
// The profile rule's look-ups made ahead of the run on other processors.
// Helper threads read the user file's records ahead of the run (by position,
// the run's own reading untouched) and, for each user the rules apply to,
// ask the profile folder's index and look up a name that may be there, so
// the run finds most answers waiting. The helpers change nothing and report
// nothing: an answer they are unsure of (a link, a failed look-up or read, a
// record other than the one the run read) is left to the run, which looks
// the profile up itself exactly as without them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/record_file.h"
#include "host/files.h"
#include "updater/settings.h"

// Starts the helpers when they pay: the profile rule on, more than one
// processor to run on, and a user file of several thousand records. Also
// when it does not, the run's answers are the same.
void StartProfileLookahead(const Settings& s, const RecordFile& users, const host::Folder& profiles);

// The helpers' answer for the user of record `index` whose ID is `id`:
// false when there is none (no helpers, or an answer they were unsure of).
// Records are asked in increasing order.
bool ProfileFromLookahead(uint64_t index, std::string_view id, bool* found, uint32_t* size);

// Ends the helpers and waits for them.
void StopProfileLookahead();
