// SPDX-License-Identifier: MIT
// The export's lines formatted ahead of the run by helper threads, from the
// user and person files read by position: the run mostly finds a line made
// and only writes it. A line of records the helpers could not read whole is
// left to the run, which then reads and formats it itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/record_file.h"

// Starts the helpers when they pay (more than one processor, several
// thousand records not read yet); the run's output is the same without them.
void StartExportLookahead(const RecordFile& users, const RecordFile& persons);
// The line of record `index` (asked in increasing order), valid until the
// next call; false when the run is to read and format it itself.
bool LineFromLookahead(uint64_t index, std::string_view* line);
// Ends the helpers and waits for them.
void StopExportLookahead();
