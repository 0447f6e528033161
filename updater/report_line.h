// SPDX-License-Identifier: MIT
// The console report: one line per user, also written to the change log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_records.h"

// The longest report line: an ID of 8, the handle column of 16, points of 11
// characters ("-2147483648"), the flag strings and separators, CR LF.
constexpr size_t kMaxReportLine = 8 + 1 + 16 + 11 + 3 + 19 + 2 + 19 + 2;

// The flag string: "[", a character per bit from 0 to 15 ("O" set, "-"
// clear) with ":" after bit 7, "]". Writes 19 bytes at `out`.
char* PutFlagString(char* out, uint16_t flags);

// The handle column: the handle cut or padded with spaces to 16 bytes. A
// double-byte character is never split: when the 16th byte starts one
// (reading from the handle's first byte), it becomes a space. Writes 16 bytes.
char* PutHandleColumn(char* out, std::string_view handle);

// Formats the report line, CR LF included, into `buf`; returns its length.
size_t FormatReportLine(char (&buf)[kMaxReportLine], const UserRecord& r, int32_t points, uint16_t old_flags,
                        uint16_t new_flags);
