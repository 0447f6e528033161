// SPDX-License-Identifier: MIT
// Every exit status the programs can end with is in the list of their --help
// and of their manual page: the numbers a failure of the host can give, read
// from the error mapping itself for every errno, the program's own
// refusals, and the statuses of the programs' own.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "host/dos_errors.h"
#include "tests/test_support.h"

namespace {

std::set<int> FailureStatuses() {
  std::set<int> statuses;
  for (int e = 1; e < 4096; ++e)
    for (host::Direction d : {host::Direction::kOther, host::Direction::kReading, host::Direction::kWriting})
      statuses.insert(host::DosErrorFromErrno(e, d));
  // The programs' own refusals and the reader's stops.
  for (int n : {host::kPathNotFound, host::kAccessDenied, host::kInvalidFileFormat, host::kDiskFull, host::kFileNotOpen,
                host::kNotOpenForInput, host::kNotOpenForOutput, host::kHeapOverflow})
    statuses.insert(n);
  statuses.erase(0);
  return statuses;
}

// The numbers a text lists: "3-6, 8, 100-106" and single numbers.
std::set<int> Listed(const std::string& text) {
  std::set<int> listed;
  auto number = [&](size_t* at) {
    int n = 0;
    while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at]))) n = n * 10 + (text[(*at)++] - '0');
    return n;
  };
  for (size_t at = 0; at < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    const int from = number(&at);
    int to = from;
    if (at + 1 < text.size() && text[at] == '-' && std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      ++at;
      to = number(&at);
    }
    for (int n = from; n <= to && n < 1000; ++n) listed.insert(n);
  }
  return listed;
}

std::string HelpStatuses(const std::string& program) {
  const std::string help = test::Run({program, "--help"}, "/").out;
  const size_t at = help.find("Exit status:");
  return at == std::string::npos ? "" : help.substr(at, help.find("See ", at) - at);
}

// The numbers of the page's EXIT STATUS section, one ".B N" each.
std::string PageStatuses(const std::string& page) {
  std::istringstream in(test::ReadFile(std::string(SOURCE_DIR) + "/man/" + page));
  std::string line, out;
  bool inside = false;
  for (std::string previous; std::getline(in, line); previous = line) {
    if (line.rfind(".SH", 0) == 0) inside = line == ".SH EXIT STATUS";
    if (inside && previous == ".TP" && line.rfind(".B ", 0) == 0) out += line.substr(3) + ", ";
  }
  return out;
}

TEST(ExitStatus, EveryStatusIsListedByTheHelpAndThePage) {
  struct Program {
    std::string binary, page;
    std::set<int> own;  // the program's own statuses
  } programs[] = {{test::UprankBinary(), "uprank.1", {0, 1, 2, host::kInvalidNumericFormat, 64, 75, 128}},
                  {test::UsrexpBinary(), "usrexp.1", {0, 2, 64, 128}}};
  for (const Program& p : programs) {
    std::set<int> want = FailureStatuses();
    want.insert(p.own.begin(), p.own.end());
    const std::set<int> help = Listed(HelpStatuses(p.binary)), page = Listed(PageStatuses(p.page));
    for (int n : want) {
      EXPECT_TRUE(help.count(n)) << p.binary << " --help does not list " << n;
      EXPECT_TRUE(page.count(n)) << p.page << " does not list " << n;
    }
  }
}

}  // namespace
