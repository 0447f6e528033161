// SPDX-License-Identifier: MIT
// IDs that several users share (letter case aside, as file names are found):
// their notices and profiles are one file. Noted user by user in a filter of
// fixed size (two bytes a user), then made sure of in a second reading of the
// IDs that may repeat, so memory stays small whatever the board.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_file.h"
#include "host/name_filter.h"

struct SharedId {
  std::string id;                // as the first user has it
  uint64_t users = 0;            // how many have it
  std::vector<uint64_t> records;  // the first few, numbered from 1
};

struct SharedIds {
  host::NameFilter seen;
  std::vector<std::string> maybe;  // IDs in capitals that may have come before (the first so many)
};

// Makes room for `users` IDs.
void StartSharedIds(SharedIds& ids, uint64_t users);
void NoteId(SharedIds& ids, std::string_view id);
// Reads the IDs of `users` again (the run's reader, from the start) and tells
// which are shared; a failed read is left pending, as any read.
std::vector<SharedId> FindSharedIds(SharedIds& ids, RecordFile& users);
// "  IDs shared: 2 (SYSOP by 2 users, records 1 2; ...)" style lines, plain ASCII
// but for the IDs' own bytes, CR LF ends; empty when none is.
std::string FormatSharedIds(const std::vector<SharedId>& shared, std::string_view prefix);
