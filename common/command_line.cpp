// SPDX-License-Identifier: MIT
#include "common/command_line.h"

#include <getopt.h>

#include "host/dos_errors.h"
#include "host/handles.h"
#include "host/process.h"
#include "host/terminal.h"

namespace {

// The two options ReadCommandLine and HelpText add to a program's own table. Both functions put
// help first and version second, and ReadCommandLine recognises them by that position.
constexpr OptionSpec kHelpOption = {"help", 'h', nullptr, "show this help and exit"};
constexpr OptionSpec kVersionOption = {"version", 'V', nullptr, "show the version and exit"};
constexpr int kLongOnly = 256;  // getopt values of options without a short name

// Writes `text` to standard output and exits with 0 (or, when that fails,
// with the failure's number after a line on standard error).
[[noreturn]] void PrintAndExit(std::string_view program, std::string_view text) {
  // Written straight to the handle because nothing buffered is set up at this stage. The result
  // doubles as the exit status.
  int err = host::WriteHandle(1, text.data(), text.size());
  if (err != host::kNoError) {
    std::string line(program);
    line += ": standard output: ";
    line.append(host::DosErrorText(static_cast<uint8_t>(err)));
    line += "\r\n";
    host::WriteHandle(2, line.data(), line.size());
  }
  host::ExitNow(err);
}

std::string Names(const OptionSpec& o) {
  // Four spaces stand in for a missing "-h, ", so the long names line up in one column.
  std::string s = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
  s += "--";
  s += o.long_name;
  if (o.value_name) {
    s += ' ';
    s += o.value_name;
  }
  return s;
}

void AppendHelpLine(std::string& out, const OptionSpec& o) {
  constexpr size_t kColumn = 22;
  std::string names = "  " + Names(o);
  out += names;
  // The help text starts at column 22: "  -h, --help" is 12 characters and gets 10 spaces. Names
  // of 22 characters or more still get one space, and their help starts further right.
  out.append(names.size() < kColumn ? kColumn - names.size() : 1, ' ');
  for (const char* p = o.help; *p; ++p) {
    out += *p;
    if (*p == '\n') out.append(kColumn, ' ');
  }
  out += '\n';
}

// The long options that `arg` ("--pre" or "--pre=value") abbreviates, when
// it names none of them exactly.
std::string Possibilities(const std::vector<OptionSpec>& all, const std::string& arg) {
  // `arg` must begin with "--". In "--pre=value" the '=' is at 5, so 3 characters are taken after
  // the dashes: "pre".
  const std::string prefix = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
  std::string out;
  int count = 0;
  for (const OptionSpec& o : all) {
    const std::string_view name = o.long_name;
    // An exact name wins even if longer names share the prefix, so matches already collected are
    // dropped.
    if (name == prefix) return "";
    if (name.starts_with(prefix)) {
      out += " '--" + std::string(name) + "'";
      ++count;
    }
  }
  return count > 1 ? out : "";
}

std::string Version(const ProgramTexts& texts) {
  return std::string(texts.version) +
         "\nCopyright (C) 2026 the uprank authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace

std::string HelpText(std::span<const OptionSpec> options, const ProgramTexts& texts) {
  std::string out = "Usage: " + std::string(texts.name) + " [OPTION]...\n" + texts.about + "\n";
  for (const OptionSpec& o : options) AppendHelpLine(out, o);
  AppendHelpLine(out, kHelpOption);
  AppendHelpLine(out, kVersionOption);
  return out + "\n" + texts.after;
}

// Builds both getopt tables from one list, so an option's short and long spellings yield the same
// value, which is then mapped back to its index. Help and version end the program here, so each
// index returned is valid in `options`.
std::vector<GivenOption> ReadCommandLine(int argc, char** argv, std::span<const OptionSpec> options,
                                         const ProgramTexts& texts) {
  std::vector<OptionSpec> all(options.begin(), options.end());
  all.push_back(kHelpOption);
  all.push_back(kVersionOption);
  std::vector<struct option> longs;
  std::string shorts = ":";  // a missing value is told apart from an unknown option
  for (size_t i = 0; i < all.size(); ++i) {
    const OptionSpec& o = all[i];
    // An option without a short name gets 256 plus its index, which no character value can equal:
    // the one at index 2 gets 258.
    const int val = o.short_name ? o.short_name : kLongOnly + static_cast<int>(i);
    longs.push_back({o.long_name, o.value_name ? required_argument : no_argument, nullptr, val});
    if (o.short_name) {
      shorts += o.short_name;
      if (o.value_name) shorts += ':';
    }
  }
  // getopt_long finds the end of the array by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});
  std::vector<GivenOption> given;
  // Silences getopt's own messages, leaving one line from UsageExit.
  opterr = 0;
  optind = 0;  // a fresh scan
  int c;
  while ((c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
    const std::string arg = argv[optind - 1] ? argv[optind - 1] : "";
    if (c == '?') {
      // For an unknown short option optopt holds its character; for an unknown or ambiguous long
      // one it is 0.
      if (optopt != 0 && optopt < kLongOnly && arg.rfind("--", 0) != 0)
        UsageExit(texts, std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
      if (arg.rfind("--", 0) == 0) {
        const std::string possible = Possibilities(all, arg);
        if (!possible.empty()) UsageExit(texts, "option '" + arg + "' is ambiguous; possibilities:" + possible);
      }
      UsageExit(texts, "unrecognized option '" + arg + "'");
    }
    if (c == ':') {
      if (arg.rfind("--", 0) == 0) UsageExit(texts, "option '" + arg + "' requires an argument");
      UsageExit(texts, std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'");
    }
    size_t index = 0;
    // Repeats the value formula used to fill `longs`; the two must change together.
    while (index < all.size() && (all[index].short_name ? all[index].short_name : kLongOnly + static_cast<int>(index)) != c)
      ++index;
    // The built-in options follow the program's own: with 5 options, help is index 5 and version
    // 6.
    if (index == options.size()) PrintAndExit(texts.name, HelpText(options, texts));
    if (index == options.size() + 1) PrintAndExit(texts.name, Version(texts));
    // A switch has no optarg and is stored with an empty value.
    given.push_back({index, optarg ? optarg : ""});
  }
  // By default getopt_long moves operands behind the options, so whatever remains from optind on
  // is an operand, and none is accepted.
  if (optind < argc) UsageExit(texts, "unexpected argument '" + std::string(argv[optind]) + "'");
  return given;
}

StreamOptions StreamsFor(bool force_utf8) {
  const bool utf8_locale = host::LocaleIsUtf8();
  StreamOptions s;
  // The locale counts only for a stream that is a terminal: with output redirected to a file and
  // errors on screen, only the errors are converted unless `force_utf8` is set.
  s.stdout_utf8 = force_utf8 || (utf8_locale && host::IsTerminal(1));
  s.stderr_utf8 = force_utf8 || (utf8_locale && host::IsTerminal(2));
  return s;
}

// ReadCommandLine relies on this not returning; otherwise a '?' would fall through to the index
// search.
void UsageExit(const ProgramTexts& texts, std::string_view error) {
  std::string line(texts.name);
  line += ": ";
  line.append(error);
  line += " (usage: ";
  line += texts.name;
  line += ' ';
  line += texts.usage;
  line += "; see '";
  line += texts.name;
  line += " --help')\r\n";
  host::WriteHandle(2, line.data(), line.size());
  host::ExitNow(kUsageStatus);
}
