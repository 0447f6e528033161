// SPDX-License-Identifier: MIT
// The configuration reader on byte inputs: keys, the three value forms,
// line ends and the end of the data.
#include <gtest/gtest.h>

#include "common/pending_error.h"
#include "tests/test_support.h"
#include "updater/load_settings.h"

namespace {

// Reads `bytes` as a configuration file; `*error` gets the pending error.
Settings Load(const std::string& bytes, int* error = nullptr) {
  test::TempDir dir;
  test::WriteFile(dir / "uprank.cfg", bytes);
  // A fresh Settings carries the defaults, so a field whose key is missing from `bytes` comes back
  // with its default value.
  Settings s;
  TextFile f;
  OpenTextForReading(f, dir / "uprank.cfg");
  ReadSettings(f, s);
  // IOResult hands over the pending error and clears it. It is taken before CloseText so that
  // `err` tells of opening and reading alone.
  int err = IOResult();
  CloseText(f);
  // Drops whatever closing left pending: that state outlives this call, and the next Load would
  // otherwise start with it.
  IOResult();
  if (error) *error = err;
  // The data file paths are built from the folder just read, so this step has to follow
  // ReadSettings; after a failed read it is skipped and the paths do not follow the folder.
  if (err == 0) SetDataFilePaths(s);
  return s;
}

// Joins texts by appending (GCC 12 warns wrongly on long chains of string +).
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

TEST(LoadSettings, EmptyFileKeepsEveryDefault) {
  Settings s = Load("");
  Settings d;
  EXPECT_EQ(s.UDDIR, "others\\");
  EXPECT_EQ(s.user_file, "others\\user.dat");
  EXPECT_EQ(s.person_file, "others\\person.dat");
  EXPECT_EQ(s.MSGHEAD, d.MSGHEAD);
  // The comparison with `d` would hold for whatever default text both share; the size pins it to a
  // known length.
  EXPECT_EQ(s.MSGHEAD.size(), 17u);
  EXPECT_EQ(s.BDMSG.size(), 25u);
  EXPECT_EQ(s.PROFSIZE, 10);
  EXPECT_EQ(s.L1FLG, 255);
  EXPECT_FALSE(s.LOG);
}

TEST(LoadSettings, AFolderGetsItsBackslashAndTheDataFilesFollowIt) {
  // A key stands alone on its line and its value on the next. The numbers after the folder show
  // that the reader is still in step once a path has been taken.
  Settings s = Load("#UDDIR\r\nD:\\BBS\\USERS\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n500\r\n");
  EXPECT_EQ(s.UDDIR, "D:\\BBS\\USERS\\");
  // Joining adds no separator of its own: the backslash comes from UDDIR, which is why "C:" in the
  // table below gives "C:user.dat".
  EXPECT_EQ(s.user_file, "D:\\BBS\\USERS\\user.dat");
  EXPECT_EQ(s.ACCWEIT, 1);
  EXPECT_EQ(s.L1FLG, 3);
  EXPECT_EQ(s.L1POINT, 500);
}

// Each row is a file of its own. Several end with #LOG and 1 as a probe: LOG turns on only if the
// reader expects a key line at that point. After "#UDDIR " with its trailing space no value is
// taken, so "#LOG" is not swallowed as the folder and LOG is set. In the first 1A row the probe
// lies past the end of the data, so LOG must stay off.
TEST(LoadSettings, EdgeCasesOfTheFormat) {
  // Numbers are fitted to the width of their field: 300 in 8 bits leaves 300 - 256 = 44, and $FFFF
  // in a signed 16-bit weight reads as -1.
  struct Case {
    const char* what;
    // Lengths are chosen around the limits. "#" and 79 x fill 80 bytes, so a reader splitting
    // lines there would take the "#LOG" behind them for a key. "#UDOUTPUT" and 75 spaces make 84
    // bytes, and the first 80 still hold spaces after the key, so nothing matches. One 1A row
    // splits its literal because "\x1A5" would be a single escape.
    std::string bytes;
    // A plain function pointer, so the lambdas in the rows can capture nothing and judge only the
    // Settings passed in.
    bool (*check)(const Settings&);
  } cases[] = {
      {"lower-case key", "#uddir\r\nX\r\n", [](const Settings& s) { return s.UDDIR == "X\\"; }},
      {"trailing space misses the key; the value line is a key line",
       "#UDDIR \r\n#LOG\r\n1\r\n", [](const Settings& s) { return s.UDDIR == "others\\" && s.LOG; }},
      {"#POST is not #POSTWEIT", "#POST\r\n7\r\n",
       [](const Settings& s) { return s.POST == 7 && s.POSTWEIT == 0; }},
      {"key and value on one line match nothing", "#LOG 1\r\n", [](const Settings& s) { return !s.LOG; }},
      {"C: stays for #UDDIR", "#UDDIR\r\nC:\r\n",
       [](const Settings& s) { return s.UDDIR == "C:" && s.user_file == "C:user.dat"; }},
      {"C: becomes C:\\ for #PROFDIR", "#PROFDIR\r\nC:\r\n", [](const Settings& s) { return s.PROFDIR == "C:\\"; }},
      {"empty directory becomes \\", "#IDMSGDIR\r\n\r\n", [](const Settings& s) { return s.IDMSGDIR == "\\"; }},
      {"a directory ending in a Kanji whose second byte is 5C gets its \\",
       "#UDDIR\r\nC:\\BBS\\\x95\x5C\r\n",
       [](const Settings& s) { return s.user_file == "C:\\BBS\\\x95\x5C\\user.dat"; }},
      {"key line last: text empty", "#MSGHEAD", [](const Settings& s) { return s.MSGHEAD.empty(); }},
      {"key line last: number 0", "#PROFSIZE\r\n", [](const Settings& s) { return s.PROFSIZE == 0; }},
      {"key line last: switch unchanged", "#LOG\r\n1\r\n#LOG", [](const Settings& s) { return s.LOG; }},
      {"a switch is only turned on", "#LOG\r\n1\r\n#LOG\r\n0\r\n", [](const Settings& s) { return s.LOG; }},
      {"switch needs exactly 1", "#IDMSG\r\n1 \r\n#BDAY\r\nyes\r\n",
       [](const Settings& s) { return !s.IDMSG && !s.BDAY; }},
      {"hexadecimal", "#L1FLG\r\n$0F\r\n", [](const Settings& s) { return s.L1FLG == 15; }},
      {"-1 for a 16-bit count", "#UPL\r\n-1\r\n", [](const Settings& s) { return s.UPL == 65535; }},
      {"300 for a flag number keeps 8 bits", "#DLFLG\r\n300\r\n", [](const Settings& s) { return s.DLFLG == 44; }},
      {"a signed 16-bit weight", "#DLWEIT\r\n$FFFF\r\n", [](const Settings& s) { return s.DLWEIT == -1; }},
      {"32 bits", "#MINPOINT\r\n$80000000\r\n", [](const Settings& s) { return s.MINPOINT == INT32_MIN; }},
      {"number after blank lines and tabs", "#AGE\r\n\r\n\t  30  trailing words\r\n#LOG\r\n1\r\n",
       [](const Settings& s) { return s.AGE == 30 && s.LOG; }},
      {"spaces kept in #MSGHEAD", "#MSGHEAD\r\n  Points: \r\n", [](const Settings& s) { return s.MSGHEAD == "  Points: "; }},
      {"CR-only line ends", "#ACCWEIT\r3\r#LOG\r1\r", [](const Settings& s) { return s.ACCWEIT == 3 && s.LOG; }},
      {"LF-only line ends", "#ACCWEIT\n3\n#UDDIR\nD:\\X\n#LOG\n1\n",
       [](const Settings& s) { return s.ACCWEIT == 3 && s.UDDIR == "D:\\X\\" && s.LOG; }},
      {"1A ends the data", "#ACCWEIT\r\n3\r\n\x1A#LOG\r\n1\r\n",
       [](const Settings& s) { return s.ACCWEIT == 3 && !s.LOG; }},
      {"1A right after a key: the number is 0", "#ACCWEIT\r\n\x1A" "5\r\n", [](const Settings& s) { return s.ACCWEIT == 0; }},
      {"a line longer than 80 bytes is one line", "#" + std::string(79, 'x') + "#LOG\r\n1\r\n#AGE\r\n5\r\n",
       [](const Settings& s) { return !s.LOG && s.AGE == 5; }},
      {"a key line compares its first 80 bytes", "#LOG\r\n1\r\n#UDOUTPUT" + std::string(75, ' ') + "\r\nOUT\r\n",
       [](const Settings& s) { return s.UDOUTPUT == "user.new" && s.LOG; }},
      {"paths are kept whole", "#UDOUTPUT\r\n" + std::string(90, 'o') + "\r\n#LOG\r\n1\r\n",
       [](const Settings& s) { return s.UDOUTPUT == std::string(90, 'o') && s.LOG; }},
      {"a long folder gets its \\", Join({"#PROFDIR\r\n", std::string(70, 'p'), "\r\n#UDDIR\r\n", std::string(120, 'u'), "\r\n"}),
       [](const Settings& s) {
         // Compared piece by piece: GCC 12 warns wrongly on string + literal here.
         return s.PROFDIR.size() == 71 && s.PROFDIR.back() == '\\' && s.user_file.size() == 129 &&
                s.user_file.compare(120, 9, "\\user.dat") == 0;
       }},
      {"texts are cut at 255 bytes", Join({"#MSGHEAD\r\n", std::string(300, 'm'), "\r\n"}),
       [](const Settings& s) { return s.MSGHEAD == std::string(255, 'm'); }},
      {"a 3A byte after a lead byte still ends #UDDIR", "#UDDIR\r\nC\x81:\r\n",
       [](const Settings& s) { return s.UDDIR == "C\x81:"; }},
      {"the last value wins", "#AGE\r\n3\r\n#AGE\r\n4\r\n", [](const Settings& s) { return s.AGE == 4; }},
      {"comments are lines without #", "; #LOG\r\nLOG\r\n1\r\n", [](const Settings& s) { return !s.LOG; }},
      {"a long token counts by its first 32 bytes", "#AGE\r\n" + std::string(32, '0') + "9\r\n",
       [](const Settings& s) { return s.AGE == 0; }},
  };
  for (const Case& c : cases) {
    // Starts at a value other than the expected 0, so the check also fails if Load stores nothing.
    int err = -1;
    Settings s = Load(c.bytes, &err);
    EXPECT_EQ(err, 0) << c.what;
    EXPECT_TRUE(c.check(s)) << c.what;
  }
}

TEST(LoadSettings, BadNumbersLeave106) {
  // "12abc" has letters after its digits, "$" has no digits, and 2147483648 is one past the
  // largest signed 32-bit value. -2147483648 would fit but is refused as a decimal; the table
  // above reaches that value as $80000000.
  for (const char* bytes : {"#ACCWEIT\r\n12abc\r\n", "#AGE\r\n-2147483648\r\n", "#L1POINT\r\n$\r\n",
                            "#UPL\r\n2147483648\r\n"}) {
    int err = 0;
    Load(bytes, &err);
    EXPECT_EQ(err, 106) << bytes;
  }
}

}  // namespace
