// SPDX-License-Identifier: MIT
// The real uprank in a temporary directory: exact console output, exit
// status, error stream and every file it writes or must leave alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::kBanner;
using test::ReadFile;
using test::TempDir;
using test::UserSpec;
using test::WriteFile;

// Three records at the edges of the report's columns and of the flag word: a plain user, one with
// too long a handle and a bit in the upper byte, and one with a full-width ID, no handle and no
// flags. The lines of kThreeLines belong to them, so the two must be changed together.
std::vector<UserSpec> ThreeUsers() {
  UserSpec a;
  a.id = "SYSOP";
  a.handle = "Operator";
  a.flags = 0x0001;
  UserSpec b;
  b.id = "A1";
  b.handle = "abcdefghijklmnopqrstuvwxy";  // cut to 16 in the report
  b.flags = 0x0201;
  // The largest 16-bit count. With the default weights of 0 it still gives 0 points, as the report
  // line shows.
  b.access = 65535;
  UserSpec c;
  c.id = "LONGID12";
  c.handle = "";
  c.flags = 0;
  return {a, b, c};
}

// The ID is set to the right in 8 columns and the handle to the left in 16. Both flag words are
// equal in each line, since no rule is on by default. For 0x0201 the letters are bit 0 and, second
// after the colon, bit 9.
const std::string kThreeLines =
    "   SYSOP Operator              0 : [O-------:--------]->[O-------:--------]\r\n"
    "      A1 abcdefghijklmnop      0 : [O-------:-O------]->[O-------:-O------]\r\n"
    "LONGID12                       0 : [--------:--------]->[--------:--------]\r\n";

TEST(UprankRun, DefaultsCopyEveryWholeRecordAndReportEachUser) {
  Board board("", ThreeUsers());
  // 50 bytes do not make a whole record, so they must end the reading without an error and without
  // a report line.
  WriteFile(board.user_file(), board.users + std::string(50, '\x77'), 0640);  // a trailing partial record
  test::RunResult r = test::RunUprank(board.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner + kThreeLines);
  // board.users was taken before the tail was added, so the copy must hold the three whole records
  // and nothing of the 50 bytes.
  EXPECT_EQ(ReadFile(board / "user.new"), board.users);
  EXPECT_EQ(test::ModeOf(board.user_file()), 0640u);
  EXPECT_EQ(test::ModeOf(board / "user.new"), 0640u);
  EXPECT_FALSE(test::Exists(board / "uprank.log"));
  EXPECT_FALSE(test::Exists(board / "others/uprank.restore"));
}

TEST(UprankRun, EmptyUserFileGivesTheBannerAndAnEmptyOutput) {
  Board board("", {});
  test::RunResult r = test::RunUprank(board.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  // The output file is made even when there is no record to put in it.
  EXPECT_TRUE(test::Exists(board / "user.new"));
  EXPECT_EQ(ReadFile(board / "user.new"), "");
}

TEST(UprankRun, TheCopyIsNoMoreReadableThanTheUserFileAndStaysRewritable) {
  // The copy's mode is the user file's mode with write permission for the owner added: 0444 | 0200
  // = 0644, and 0400 | 0200 = 0600. Modes that have that bit already pass unchanged.
  struct Case {
    mode_t user_mode, copy_mode;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0444, 0644}, {0400, 0600}, {0604, 0604}};
  for (const Case& c : cases) {
    Board board("", ThreeUsers(), std::nullopt, c.user_mode);
    // An older copy that everybody may read and write is already there, so the run has to set the
    // mode itself; keeping the one it finds would leave the users' data open to more readers than
    // the user file does.
    WriteFile(board / "user.new", "old contents", 0666);
    test::RunResult r = test::RunUprank(board.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ModeOf(board / "user.new"), c.copy_mode) << std::oct << c.user_mode;
    EXPECT_EQ(test::ModeOf(board.user_file()), c.user_mode);
    // The next run can write its copy again.
    EXPECT_EQ(test::RunUprank(board.dir).status, 0);
  }
}

TEST(UprankRun, AFolderWrittenTheLinuxWayIsShownWithOneSeparator) {
  // A folder value that ends in "/" gets no "\\" after it: no "others//user.dat".
  Board b("#UDDIR\r\nnone/\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg/\r\n", {UserSpec{}});
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\anone/user.dat not found.\r\n  none/user.dat: No such file or directory\r\n");
  // The user folder is right this time, so the run gets as far as the first notice and stops there
  // because msg/ does not exist. This shows the same joining of folder and name for #IDMSGDIR.
  WriteFile(b / "uprank.cfg", "#UDDIR\r\nothers/\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg/\r\n");
  r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "\a\r\nPath not found\r\n  msg/SYSOP.MSG: No such file or directory\r\n");
}

TEST(UprankRun, ABadNumberIsNamedByItsFileLineAndKey) {
  struct Case {
    std::string config;
    std::string naming;
  } cases[] = {
      {"#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n2OO\r\n", "uprank.cfg:6: #L1POINT: not a number"},
      {"; a comment\n#DLWEIT\n\n\n  x1\n", "uprank.cfg:5: #DLWEIT: not a number"},
      {"#LOG\r1\r#AGE\r\r\nabc\r", "uprank.cfg:5: #AGE: not a number"},
  };
  for (const Case& c : cases) {
    Board b(c.config, {UserSpec{}});
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 106) << c.naming;
    // The message line stays as it is; the naming line tells where.
    EXPECT_EQ(r.err, "\a\r\nInvalid numeric format\r\n  " + b.dir.path + c.naming + "\r\n");
  }
}

TEST(UprankRun, FailuresStopWithTheirMessageAndStatus) {
  // The status goes with the kind of failure: 2 for a file not found, 3 for a path, 5 for an
  // output that is one of the run's own input files, 101 for a full disk and 106 for a bad number.
  struct Case {
    const char* what;
    std::string config;
    // Which input files are laid out before the run. The other inputs are absent, and most rows
    // depend on just that.
    bool with_config, with_users, with_person_file;
    std::string err;  // "@" stands for the board's directory
    int status;
  } cases[] = {
      {"missing user file", "", true, false, false, "\aothers\\user.dat not found.\r\n  others/user.dat: No such file or directory\r\n", 2},
      {"missing configuration", "", false, true, false,
       "\aUPRANK.CFG not found.\r\n  @uprank.cfg or %: No such file or directory (or name one with --config FILE)\r\n",
       2},
      {"bad number", "#ACCWEIT\r\n12abc\r\n", true, true, false,
       "\a\r\nInvalid numeric format\r\n  @uprank.cfg:2: #ACCWEIT: not a number\r\n", 106},
      {"missing output directory", "#UDOUTPUT\r\nnodir\\user.new\r\n", true, true, false,
       "\a\r\nPath not found\r\n  nodir/user.new: No such file or directory\r\n", 3},
      {"output over the user file", "#UDOUTPUT\r\nothers\\USER.DAT\r\n", true, true, false,
       "\a\r\nFile access denied\r\n  others/user.dat: the same file as the user file\r\n", 5},
      {"output over the person file", "#UDOUTPUT\r\nothers\\person.dat\r\n", true, true, true,
       "\a\r\nFile access denied\r\n  others/person.dat: the same file as the person file\r\n", 5},
      {"output over the configuration", "#UDOUTPUT\r\nuprank.cfg\r\n", true, true, false,
       "\a\r\nFile access denied\r\n  uprank.cfg: the same file as the configuration\r\n", 5},
      {"output to a full disk", "#UDOUTPUT\r\n/dev/full\r\n", true, true, false,
       "\a\r\nDisk full\r\n  /dev/full: No space left on device\r\n", 101},
      {"missing person file", "#AGEFLG\r\n3\r\n", true, true, false,
       "\aothers\\person.dat not found.\r\n  others/person.dat: No such file or directory\r\n", 2},
      {"a user file that is a directory", "#UDDIR\r\nothers\\user.dat\\..\\dir\r\n", true, true, false,
       "\aothers\\user.dat\\..\\dir\\user.dat not found.\r\n  others/user.dat/../dir/user.dat: Not a directory\r\n", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The last case reaches others/dir by way of others/user.dat, which is a plain file. The host
    // refuses such a path with "Not a directory", although others/dir/user.dat does exist.
    test::MakeDirs(dir / "others/dir/user.dat");
    std::string users = test::UserFile(ThreeUsers());
    if (c.with_users) WriteFile(dir / "others/user.dat", users, 0640);
    // One byte is enough: the case turns on the output being the same file, and no rule in it
    // needs a birthday.
    if (c.with_person_file) WriteFile(dir / "others/person.dat", "p");
    if (c.with_config) WriteFile(dir / "uprank.cfg", c.config);
    test::RunResult r = test::RunUprank(dir);
    std::string err = c.err;
    if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, dir.path);
    // "%": the installation's configuration, as seen from the program's folder.
    const std::string system =
        (std::filesystem::path(dir.path) / UPRANK_SYSCONF_FROM_BIN / "uprank.cfg").lexically_normal().string();
    // lexically_normal folds the ".." parts by text alone, so the expected path can be formed
    // without that folder being there.
    if (size_t at = err.find('%'); at != std::string::npos) err.replace(at, 1, system);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, err) << c.what;
    // The output is buffered, so a full disk shows only when the buffer goes out.
    if (c.status != 101) {
      EXPECT_EQ(r.out, kBanner) << c.what;
    }
    if (c.with_users) {
      // This holds above all for the case that aims the output at the user file: the refusal must
      // come before anything is opened for writing, or the users would be lost.
      EXPECT_EQ(ReadFile(dir / "others/user.dat"), users) << c.what;
      EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0640u) << c.what;
    }
  }
}

TEST(UprankRun, ADosConfigurationFindsUpperCaseFilesThroughADrivePath) {
  TempDir dir;
  test::MakeDirs(dir / "BBS/USERS");
  UserSpec u;
  u.access = 600;
  u.flags = 1;
  WriteFile(dir / "BBS/USERS/USER.DAT", test::UserFile({u}));
  // The path gets a drive letter, backslashes and small letters, none of which the real folder
  // BBS/USERS has. To open the file, the run must drop "D:", turn the separators and match each
  // name without regard to case. The configuration's own name is in capitals too.
  std::string dos_dir = "D:" + dir.path + "bbs\\users";
  for (char& ch : dos_dir)
    if (ch == '/') ch = '\\';
  WriteFile(dir / "UPRANK.CFG", "#UDDIR\r\n" + dos_dir + "\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n500\r\n");
  test::RunResult r = test::RunUprank(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // 600 accesses at weight 1 are 600 points, which reach the 500 of #L1POINT, so bit 3 joins bit
  // 0. This proves that the file's contents were read and not just its name found.
  EXPECT_EQ(r.out, kBanner + "   SYSOP Operator            600 : [O-------:--------]->[O--O----:--------]\r\n");
}

TEST(UprankRun, LongPathsAreKeptWhole) {
  TempDir dir;
  // Deep enough that the folder takes 120 bytes and #UDOUTPUT more than 79.
  std::string deep = dir.path;
  while (deep.size() < 120) deep += "folder_of_the_board/";
  test::MakeDirs(deep);
  UserSpec u;
  WriteFile(deep + "user.dat", test::UserFile({u}), 0640);
  // The folder is given without its last slash, so the run has to add the separator itself.
  std::string dos = deep.substr(0, deep.size() - 1);
  WriteFile(dir / "uprank.cfg", "#UDDIR\r\n" + dos + "\r\n#UDOUTPUT\r\n" + deep + "user.new\r\n");
  test::RunResult r = test::RunUprank(dir);
  ASSERT_GT(deep.size(), 120u);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(deep + "user.new"), test::UserFile({u}));
  // A path longer than the host takes names nothing: "Path not found".
  WriteFile(dir / "uprank.cfg", "#UDOUTPUT\r\n" + dir.path + std::string(5000, 'x') + "\r\n#UDDIR\r\n" + dos + "\r\n");
  r = test::RunUprank(dir);
  EXPECT_EQ(r.status, 3);
  // Only the first 19 bytes are compared, the bell and the message line; the detail after them
  // depends on the long path.
  EXPECT_EQ(r.err.substr(0, 19), "\a\r\nPath not found\r\n");
}

}  // namespace
