// SPDX-License-Identifier: MIT
// usrexp's options on the real binary: where the CSV goes (-o, -o -, -C), the
// UTF-8 export read back by Python's csv, the byte order mark, and option
// parsing as getopt_long does it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/test_support.h"

namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Two users; the second's name is Shift-JIS for "Tokyo Taro" and its
// occupation ends in half a double-byte character.
void MakeDatabase(const std::string& dir) {
  test::MakeDirs(dir);
  // Records pair up by position, so U2 belongs to the second person. The handle holds a comma and
  // quotes, which the CSV must escape, and both files are 0640, the mode later expected of the
  // export.
  WriteFile(dir + "/user.dat", test::UserFile({{}, {.id = "U2", .handle = "h,\"q\""}}), 0640);
  WriteFile(dir + "/person.dat",
            test::PersonFile({{}, {.name = "\x93\x8c\x8b\x9e\x91\xbe\x98\x59", .occup = "ab\x82"}}), 0640);
}

// Runs usrexp with no options inside the folder and returns what it wrote, as the reference for
// the other forms. It leaves userlist.csv behind in that folder.
std::string DefaultExport(const std::string& dir) {
  // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(test::Run({test::UsrexpBinary()}, dir).status, 0);
  return ReadFile(dir + "/userlist.csv");
}

TEST(UsrexpOptions, WhereTheCsvGoes) {
  // The reference has a folder of its own, so no case starts with a userlist.csv already in place.
  TempDir ref;
  MakeDatabase(ref.path + "db");
  const std::string csv = DefaultExport(ref.path + "db");
  struct Case {
    std::vector<std::string> args;
    std::string written;  // where the CSV must be, relative to the work folder ("-": standard output)
  } cases[] = {
      {{"-o", "out.csv"}, "out.csv"},
      {{"--output=out.csv"}, "out.csv"},
      {{"--out", "out.csv"}, "out.csv"},  // an unambiguous abbreviation
      {{"-o", "-"}, "-"},
      {{"-C", "db"}, "db/userlist.csv"},
      {{"--directory=db", "-o", "elsewhere.csv"}, "elsewhere.csv"},
      {{"-Cdb", "-o-"}, "-"},
  };
  for (const Case& c : cases) {
    TempDir work;
    MakeDatabase(work.path + "db");
    std::vector<std::string> argv = {test::UsrexpBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // True when no argument names the data folder, and usrexp then starts inside db. Otherwise it
    // starts in the parent and must reach db through its option. The rfind(..., 0) calls test for
    // a prefix.
    bool in_db = std::find(c.args.begin(), c.args.end(), "db") == c.args.end() &&
                 c.args[0].rfind("-Cdb", 0) != 0 && c.args[0].rfind("--directory", 0) != 0;
    test::RunResult r = test::Run(argv, in_db ? work.path + "db" : work.path);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.err, "") << c.args[0];
    if (c.written == "-") {
      EXPECT_EQ(r.out, csv) << c.args[0];
      EXPECT_FALSE(test::Exists(work.path + "db/userlist.csv"));
    } else {
      EXPECT_EQ(r.out, "");
      // With --directory=db and -o elsewhere.csv the file is expected in the starting folder, not
      // in db: -C does not move the path given to -o.
      EXPECT_EQ(ReadFile((in_db ? work.path + "db/" : work.path) + c.written), csv) << c.args[0];
      EXPECT_EQ(test::ModeOf((in_db ? work.path + "db/" : work.path) + c.written), 0640u) << c.args[0];
    }
  }
}

TEST(UsrexpOptions, ThroughARealPipe) {
  TempDir work;
  MakeDatabase(work.path);
  const std::string csv = DefaultExport(work.path);
  // A pipeline's status is that of its last command, here cat, so the comparison of bytes is what
  // checks usrexp's output.
  test::RunResult r = test::Run({"sh", "-c", test::UsrexpBinary() + " -o - | cat > piped.csv"}, work.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(work / "piped.csv"), csv);
}

TEST(UsrexpOptions, AnUnwritableDataFolderWithTheCsvElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  TempDir work;
  MakeDatabase(work.path + "db");
  // The other account needs to read both inputs and to pass through the work folder, but only
  // "mine" is given to it to write in.
  ASSERT_EQ(chmod((work.path + "db/user.dat").c_str(), 0644), 0);
  ASSERT_EQ(chmod((work.path + "db/person.dat").c_str(), 0644), 0);
  test::MakeDirs(work.path + "mine");
  ASSERT_EQ(chown((work.path + "mine").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(work.path.c_str(), 0755), 0);
  // Clearing the supplementary groups matters too, as root's groups could otherwise still grant
  // access.
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              test::UsrexpBinary()};
  std::vector<std::string> argv = as_nobody;
  test::RunResult r = test::Run(argv, work.path + "db");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  userlist.csv: Permission denied\r\n");
  // The same account in the same folder now succeeds, which shows that the data folder itself need
  // only be readable.
  argv.insert(argv.end(), {"-o", work.path + "mine/list.csv"});
  r = test::Run(argv, work.path + "db");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(work.path + "mine/list.csv"));
}

TEST(UsrexpOptions, Utf8ReadsBackThroughPythonsCsv) {
  if (test::Run({"python3", "-c", "pass"}, "/").status != 0) GTEST_SKIP() << "no python3 here";
  TempDir work;
  MakeDatabase(work.path);
  test::RunResult r = test::Run({test::UsrexpBinary(), "--utf8", "-o", "u.csv"}, work.path);
  EXPECT_EQ(r.status, 0);
  // Only the occupation counts: its last byte, 0x82, opens a two-byte character that never ends.
  // The export still succeeds with status 0.
  EXPECT_EQ(r.err, "usrexp: 1 texts had bytes that are no Shift-JIS; each such byte is U+FFFD\r\n");
  // Row 0 is the header, so rows[2] is the second user, with handle, name and occupation in
  // columns 1, 7 and 11. newline='' leaves the line ends to the csv module.
  test::RunResult py = test::Run(
      {"python3", "-c",
       "import csv,sys\n"
       "rows=list(csv.reader(open('u.csv',encoding='utf-8',newline='')))\n"
       "sys.stdout.write(rows[0][0]+'|'+rows[2][1]+'|'+rows[2][7]+'|'+rows[2][11]+'|'+str(len(rows)))"},
      work.path);
  EXPECT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(py.out, "ID|h,\"q\"|\xe6\x9d\xb1\xe4\xba\xac\xe5\xa4\xaa\xe9\x83\x8e|ab\xef\xbf\xbd|3");
  // With a byte order mark, as spreadsheets want; the rest the same.
  r = test::Run({test::UsrexpBinary(), "--bom", "-o", "b.csv"}, work.path);
  EXPECT_EQ(r.status, 0);
  // --bom was given without --utf8, yet the text after the three mark bytes equals the UTF-8
  // export, so --bom implies UTF-8.
  EXPECT_EQ(ReadFile(work / "b.csv"), "\xEF\xBB\xBF" + ReadFile(work / "u.csv"));
  // Without them, the bytes as stored.
  EXPECT_NE(DefaultExport(work.path).find("\x93\x8c\x8b\x9e"), std::string::npos);
}

TEST(UsrexpOptions, UsageErrorsAreOneLineAndStatus64) {
  TempDir work;
  MakeDatabase(work.path);
  // Covers missing and empty arguments, unknown options, stray operands and a value given to a
  // flag that takes none. Each list is copied because the program's path goes in front, which
  // makes bad[1] the first argument.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"-o"}, {"--output"}, {"-o", ""}, {"-C", ""}, {"--bogus"}, {"-x"}, {"stray"}, {"--", "stray"}, {"--utf8=1"}}) {
    bad.insert(bad.begin(), test::UsrexpBinary());
    test::RunResult r = test::Run(bad, work.path);
    EXPECT_EQ(r.status, 64) << bad[1];
    EXPECT_EQ(r.err.rfind("usrexp: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The options are judged before any export is made.
    EXPECT_FALSE(test::Exists(work / "userlist.csv"));
  }
}

}  // namespace
