// The lines of "userlist.csv": every text quoted, a double quote inside a
// text doubled, the password column always empty.
#pragma once

#include <string>
#include <string_view>

#include "common/user_records.h"

extern const std::string_view kExportHeader;  // CR LF included

// Appends one data line, CR LF included.
void AppendExportLine(std::string& out, const UserRecord& user, const PersonRecord& person);
