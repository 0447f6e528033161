// SPDX-License-Identifier: MIT
// The options of both programs, read with getopt_long before anything else
// happens: abbreviations, --opt=value, "--" and grouped short options behave
// as in coreutils. Each program lists its options in one table, from which
// its --help is made too.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_report.h"

// The status of a command line that is not understood (EX_USAGE); it is no
// number of the error table.
constexpr int kUsageStatus = 64;

// One option: its names, the value it takes (none for a switch) and its help.
struct OptionSpec {
  const char* long_name;   // "config"
  char short_name;         // 'c', or 0 for none
  const char* value_name;  // "FILE", or nullptr for a switch
  const char* help;        // its help; "\n" starts a continuation line
};

// An option as given: its place in the table and its value.
struct GivenOption {
  size_t index;
  std::string value;
};

// What a program says of itself.
struct ProgramTexts {
  const char* name;     // "uprank"
  const char* usage;    // the synopsis after the name
  const char* about;    // the help's text before the options
  const char* after;    // the help's text after the options
  const char* version;  // "uprank (UPRANK.EXE) 0.7"
};

// Parses the command line against `options` (-h/--help and -V/--version are
// added) and deals with what needs no run: a usage error (one line on
// standard error, status 64), --help and --version (status 0). Returns the
// options given, in order, only for a run.
std::vector<GivenOption> xReadCommandLine(int argc, char** argv, std::span<const OptionSpec> options,
                                         const ProgramTexts& texts);

// The help text made from the table.
std::string HelpText(std::span<const OptionSpec> options, const ProgramTexts& texts);

// How the standard streams show texts: converted to UTF-8 when asked, or
// when the stream is a terminal and the locale's character set is UTF-8.
StreamOptions StreamsFor(bool force_utf8);

// One line on standard error, then exit with kUsageStatus: ends the program.
[[noreturn]] void xUsageExit(const ProgramTexts& texts, std::string_view error);
