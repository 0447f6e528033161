// SPDX-License-Identifier: MIT
// The report line: the flag strings, the handle column and the widths.
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "updater/report_line.h"

namespace {

using test::MakeUser;
using test::UserSpec;

// Checks the parts of a report line against exact bytes. The flag string and the handle column are
// written into buffers of just their own size, and the returned pointer must be the end of the
// buffer. The whole line is then formatted and split into its leading columns and its flag part,
// so a wide number may move the flags but not change them.
TEST(ReportLine, FlagStringShowsBitsZeroToFifteen) {
  // Bits run from left to right, eight to a group: 0x0201 has bits 0 and 9 set, so the first place
  // of the first group and the second of the other show O.
  for (auto [word, text] : {std::pair{0x0201, "[O-------:-O------]"}, {0x0000, "[--------:--------]"},
                            {0xFFFF, "[OOOOOOOO:OOOOOOOO]"}, {0x8080, "[-------O:-------O]"}}) {
    // Two brackets, a colon and sixteen flags make 19 bytes, with no room for a terminating NUL.
    char out[19];
    EXPECT_EQ(PutFlagString(out, static_cast<uint16_t>(word)), out + 19);
    EXPECT_EQ(std::string(out, 19), text);
  }
}

// Bytes are paired from the start of the handle. In a run of 0x81 bytes the 16th closes the eighth
// pair and stays; after fifteen single bytes a 0x95 in that place opens a pair and gives way to a
// space.
TEST(ReportLine, TheHandleColumnIsSixteenBytesAndNeverSplitsACharacter) {
  struct Case {
    const char* what;
    std::string handle, column;
  } cases[] = {
      {"short: padded", "abc", "abc             "},
      {"empty", "", "                "},
      {"long ASCII: cut", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnop"},
      {"16th byte ASCII", std::string(15, 'a') + "bc", std::string(15, 'a') + "b"},
      {"16th byte a lead byte: a space", std::string(15, 'a') + "\x95\x5C", std::string(15, 'a') + " "},
      {"16th byte a lead byte, the handle 16 bytes", std::string(15, 'a') + "\x83", std::string(15, 'a') + " "},
      {"16th byte the trail byte of a character", std::string(14, 'a') + "\x95\x5C", std::string(14, 'a') + "\x95\x5C"},
      {"a trail byte in the lead range is no lead",
       "\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81",
       "\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81"},
      {"a half-width kana is one byte", std::string(15, '\xB1') + "\x95\x5C", std::string(15, '\xB1') + " "},
  };
  for (const Case& c : cases) {
    char out[16];
    EXPECT_EQ(PutHandleColumn(out, c.handle), out + 16);
    EXPECT_EQ(std::string(out, 16), c.column) << c.what;
  }
}

TEST(ReportLine, WideValuesWidenTheirColumnsAndNothingElse) {
  struct Case {
    const char* id;
    int32_t points;
    std::string_view line;
  } cases[] = {
      {"A", 0, "       A h                     0 : "},
      {"LONGID12", -999999, "LONGID12 h               -999999 : "},
      {"B", 10000000, "       B h               10000000 : "},
      {"C", -1000000, "       C h               -1000000 : "},
      {"D", -2147483647 - 1, "       D h               -2147483648 : "},
  };
  for (const Case& c : cases) {
    const UserSpec u{.id = c.id, .handle = "h"};
    char line[kMaxReportLine];
    // The points take at least seven places: 0 gets six blanks before it, while 10000000 takes
    // eight and pushes the rest along by one.
    std::string_view text(line, FormatReportLine(line, MakeUser(u), c.points, 1, 1));
    EXPECT_EQ(text.substr(0, c.line.size()), c.line) << c.points;
    EXPECT_EQ(text.substr(c.line.size()), "[O-------:--------]->[O-------:--------]\r\n") << c.points;
  }
}

}  // namespace
