// The lines of "userlist.csv": every text quoted, a double quote inside a
// text doubled, the password column always empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/user_records.h"

extern const std::string_view kExportHeader;  // CR LF included

// The longest data line: every text at its capacity and all quotes, doubled.
constexpr size_t kMaxExportLine = 512;

// Formats one data line, CR LF included, into `buf`; returns its length.
size_t FormatExportLine(char (&buf)[kMaxExportLine], const UserRecord& user, const PersonRecord& person);

// The same, appended to a string.
void AppendExportLine(std::string& out, const UserRecord& user, const PersonRecord& person);
