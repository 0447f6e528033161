// SPDX-License-Identifier: MIT
// --check: the configuration read exactly as a run reads it, and the folders
// and files it names looked at, with one line per finding on standard error,
// as a compiler's, GNU style:
// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT", then
// "FILE: N errors, M warnings" or "FILE: OK". Errors are what makes a run
// stop or do surely unintended harm; warnings what the format allows but an
// operator rarely means. Nothing is written and no lock is taken.
#pragma once

#include <string>

#include "host/files.h"

// What a look at the configuration found: the findings' lines, and the last
// line ("FILE: OK" or "FILE: N errors, M warnings").
struct ConfigFindings {
  std::string lines;
  std::string last;
  int errors = 0, warnings = 0;
};
// Looks at the configuration, and with `look_at_files` at the folders and
// files it names: stops only where a run would (a configuration that cannot
// be read). `shown` is the configuration's name in the lines (the path as
// given, or the default path). With `judge_as` (what --user names, or
// empty), a check of root's first judges the night's files as the night
// would and takes the identity the night would take, so that the folders are
// looked at as that account sees them (its refusal is an error).
ConfigFindings ExamineConfiguration(const std::string& path, const std::string& shown, host::PathStyle style,
                                    const std::string& log_path, bool look_at_files,
                                    const std::string* judge_as = nullptr);
// --check: prints the findings on standard error and ends the program:
// status 1 with any error (with `strict`, any warning too), else 0.
[[noreturn]] void CheckConfiguration(const std::string& path, const std::string& shown, host::PathStyle style,
                                     const std::string& log_path, bool strict, const std::string& user);
