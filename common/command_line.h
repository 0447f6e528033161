// The options both programs take, read before anything else happens.
#pragma once

#include <string>
#include <string_view>

#include "common/error_report.h"

// The status of a command line that is not understood (EX_USAGE); it is no
// number of the error table.
constexpr int kUsageStatus = 64;

// Which options a program takes beyond --help and --version.
enum OptionSet : unsigned {
  kConfigOption = 1,  // --config FILE, -c FILE
  kDryRunOption = 2,  // --dry-run, -n
  kUtf8Option = 4,    // --utf8
  kNoLockOption = 8,  // --no-lock
  kInstallOption = 16,  // --install, -i
};

struct CommandLine {
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool utf8 = false;
  bool no_lock = false;
  bool install = false;
  std::string config;  // empty: none given
  std::string error;  // what was not understood
};

// False for an unknown option, a missing value or a stray argument.
bool ParseCommandLine(int argc, char** argv, unsigned accepted, CommandLine* out);

// What a program says of itself.
struct ProgramTexts {
  const char* name;     // "uprank"
  const char* usage;    // the one-line synopsis
  const char* help;     // --help
  const char* version;  // --version
};

// Parses the command line and deals with what needs no run: a usage error
// (status 64), --help and --version (status 0). Returns only for a run.
CommandLine ReadCommandLine(int argc, char** argv, unsigned accepted, const ProgramTexts& texts);

// How the standard streams show texts: converted to UTF-8 when asked, or
// when the stream is a terminal and the locale's character set is UTF-8.
StreamOptions StreamsFor(bool force_utf8);

// Writes `text` to standard output and exits with 0 (or, when that fails,
// with the failure's number after a line on standard error).
[[noreturn]] void PrintAndExit(std::string_view program, std::string_view text);
// One line on standard error, then exit with kUsageStatus.
[[noreturn]] void UsageExit(std::string_view program, std::string_view usage, std::string_view error);
