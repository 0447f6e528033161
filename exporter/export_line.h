// SPDX-License-Identifier: MIT
// The lines of "userlist.csv": every text quoted, a double quote inside a
// text doubled, the password column always empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/user_records.h"

extern const std::string_view kExportHeader;  // CR LF included

// The longest data line: seven quoted texts at their capacity, every byte a
// doubled quote; the empty password; four numbers of five digits; eleven
// commas; CR LF.
constexpr size_t kMaxExportLine = 512;
constexpr size_t kExportTextCapacity = kUserId.capacity + kUserHandle.capacity + kPersonName.capacity +
                                       kPersonPhone.capacity + kPersonAddress.capacity +
                                       kPersonBirthday.capacity + kPersonOccup.capacity;
static_assert(kMaxExportLine >= 7 * 2 + 2 * kExportTextCapacity + 2 + 4 * 5 + 11 + 2,
              "the longest export line must fit its buffer");

// Formats one data line, CR LF included, into `buf`; returns its length.
size_t FormatExportLine(char (&buf)[kMaxExportLine], const UserRecord& user, const PersonRecord& person);

// The same, appended to a string.
void AppendExportLine(std::string& out, const UserRecord& user, const PersonRecord& person);

// The line with every text converted from Shift-JIS to UTF-8 (a byte that
// does not convert, such as half a character at a text's end, becomes
// U+FFFD); returns how many texts had such a byte.
int AppendExportLineUtf8(std::string& out, const UserRecord& user, const PersonRecord& person);

// The byte order mark that tells spreadsheets the file is UTF-8.
extern const std::string_view kUtf8ByteOrderMark;
