// Number reading, decimal output, the text routines and the DOS path rules.
#include <gtest/gtest.h>

#include "common/error_report.h"
#include "common/number_text.h"
#include "host/shift_jis.h"
#include "updater/report_line.h"
#include "host/dos_path.h"
#include "host/shift_jis.h"

namespace {

// Runs tables of inputs through the number, text and path routines and compares what comes back;
// no file or process is involved. Many of the cases turn on Shift-JIS, where the second byte of a
// character can have the value of a letter or a backslash. Whether such a byte counts as itself
// depends on pairing the bytes from the start of the string, and the expected values hold the
// routines to that.
TEST(ParseNumber, AcceptsAndRefusesAsTheConfigurationWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"500", true, 500},         {"+7", true, 7},
      {"-1", true, -1},         {"  42", true, 42},         {"$0F", true, 15},
      {"$ff", true, 255},       {"$FFFFFFFF", true, -1},    {"-$10", true, -16},
      {"2147483647", true, 2147483647},                     {"-2147483647", true, -2147483647},
      {"-2147483648", false, 0}, {"2147483648", false, 0},  {"$100000000", false, 0},
      {"12abc", false, 0},      {"", false, 0},             {"-", false, 0},
      {"$", false, 0},          {"1 ", false, 0},           {"0x10", false, 0},
      {"$000000001", true, 1},  {"00000000000000000000000000000012", true, 12},
  };
  // Leading blanks, a sign and $ for hexadecimal are accepted, a trailing blank is not.
  // Hexadecimal fills all 32 bits, so $FFFFFFFF is -1, while decimal stops at 2147483647 on either
  // side of zero. The value sets the limit, not the number of digits: $000000001 passes and
  // $100000000 does not.
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << c.text;
    // For refused text only the result counts; what v holds then is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(AppendDecimal, RightAlignsAndNeverCuts) {
  struct Case {
    int64_t v;
    size_t width;
    const char* text;
  } cases[] = {{0, 7, "      0"},        {-5, 7, "     -5"},        {1234567, 7, "1234567"},
               {10000000, 7, "10000000"}, {-1000000, 7, "-1000000"}, {-2147483648LL, 0, "-2147483648"},
               {65535, 0, "65535"}};
  for (const Case& c : cases) {
    std::string out;
    // The width is a minimum: -5 in 7 places gets five blanks, 10000000 takes its eight digits,
    // and 0 asks for no padding.
    AppendDecimal(out, c.v, c.width);
    EXPECT_EQ(out, c.text);
  }
}

TEST(TextRoutines, UpperCaseLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(host::UpperCaseShiftJis("#uddir"), "#UDDIR");
  // 0x83 0x61 is one character whose second byte looks like "a".
  EXPECT_EQ(host::UpperCaseShiftJis("a\x83\x61z"), "A\x83\x61Z");
}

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
    // Exactly the width of the column, so the text is compared by length and not by a terminator.
    char out[16];
    EXPECT_EQ(PutHandleColumn(out, c.handle), out + 16);
    EXPECT_EQ(std::string(out, 16), c.column) << c.what;
  }
}

TEST(TextRoutines, ErrorTextLooksUpTheTable) {
  EXPECT_EQ(ErrorText(2), "File not found");
  EXPECT_EQ(ErrorText(100), "Invalid file format");
  EXPECT_EQ(ErrorText(101), "Disk full");
  EXPECT_EQ(ErrorText(106), "Invalid numeric format");
  EXPECT_EQ(ErrorText(214), "Collection overflow error");
  // Numbers without an entry share one text; 0 and 255 are the two ends of the byte range.
  for (uint8_t n : {0, 7, 255}) EXPECT_EQ(ErrorText(n), "Unknown error");
}

TEST(ShiftJis, EndsInSingleByteJudgesByCharacters) {
  EXPECT_TRUE(host::EndsInSingleByte("C:\\BBS\\", '\\'));
  // The last byte equals a backslash but belongs to the pair 95 5C, so looking at that byte alone
  // would give the wrong answer.
  EXPECT_FALSE(host::EndsInSingleByte("C:\\BBS\\\x95\x5C", '\\'));    // ends in a Kanji
  EXPECT_FALSE(host::EndsInSingleByte("C:\\\x83\x5C", '\\'));         // ends in a Katakana
  EXPECT_TRUE(host::EndsInSingleByte("C:\\\x95\x5C\\", '\\'));
  EXPECT_TRUE(host::EndsInSingleByte("C:", ':'));
  EXPECT_FALSE(host::EndsInSingleByte("C:\\\x81\\", '\\'));  // 81 5C: one character
  // An empty string has no last character to match.
  EXPECT_FALSE(host::EndsInSingleByte("", '\\'));
}

// A drive letter and its colon are dropped, so D:\BBS becomes an absolute path and C:user.dat a
// relative one. "1:x" stays whole, as 1 is no drive letter. In the case with 95 5C only the
// backslashes around the character become slashes.
TEST(DosPath, MapsSeparatorsAndDrives) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"others\\user.dat", "others/user.dat"}, {"D:\\BBS\\USERS\\user.dat", "/BBS/USERS/user.dat"},
      {"C:user.dat", "user.dat"},                {"/tmp/x/user.dat", "/tmp/x/user.dat"},
      {"\\\x95\x5C\\a", "/\x95\x5C/a"},       {"1:x", "1:x"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::HostPathFromDos(c.dos), c.host) << c.dos;
}

TEST(DosPath, PlainFileNames) {
  // The 5C here is the second half of a character and no separator. An asterisk passes as well:
  // the test is not about wildcards.
  for (const char* ok : {"SYSOP", "user1", "\x95\x5C", "a.b", "*"}) EXPECT_TRUE(host::IsPlainFileName(ok)) << ok;
  // The explicit length 3 keeps the NUL inside the string, where a plain literal would end at it.
  // A slash or colon cannot be the second byte of a Shift-JIS character, so after a lone 0x81 it
  // still counts as a separator.
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("..\\x"),
                          std::string("a/b"), std::string("C:x"), std::string("a\\b"), std::string("a\0b", 3),
                          std::string("\x81/"), std::string("\x81:b"), std::string("a\x81\0", 3)})
    EXPECT_FALSE(host::IsPlainFileName(bad)) << bad;
}

}  // namespace
