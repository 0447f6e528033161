// SPDX-License-Identifier: MIT
// --check: the configuration read exactly as a run reads it, and the folders
// and files it names looked at, with one line per finding, GNU style:
// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT", then
// "FILE: N errors, M warnings" or "FILE: OK". Errors are what makes a run
// stop or do surely unintended harm; warnings what the format allows but an
// operator rarely means. Nothing is written and no lock is taken.
#pragma once

#include <string>

#include "host/files.h"

// Prints the findings on standard output and ends the program: status 0
// without an error, 1 with any. `shown` is the configuration's name in the
// lines (the path as given, or the default path).
[[noreturn]] void CheckConfiguration(const std::string& path, const std::string& shown, host::PathStyle style,
                                     const std::string& log_path);
