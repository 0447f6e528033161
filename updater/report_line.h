// The console report: one line per user, also written to the change log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_records.h"

// Appends the flag string: "[", a character per bit from 0 to 15 ("O" set,
// "-" clear) with ":" after bit 7, "]".
void AppendFlagString(std::string& out, uint16_t flags);

// The handle column: the handle cut or padded with spaces to 16 bytes. A
// double-byte character is never split: when the 16th byte starts one
// (reading from the handle's first byte), it becomes a space.
void AppendHandleColumn(std::string& out, std::string_view handle);

// Appends the report line, CR LF included, to `out` (a buffer reused from
// user to user).
void AppendReportLine(std::string& out, const UserRecord& r, int32_t points, uint16_t old_flags,
                      uint16_t new_flags);
