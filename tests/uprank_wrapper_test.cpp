// SPDX-License-Identifier: MIT
// What a nightly wrapper used to do around uprank, done by the run itself as
// the run's account: the change log where --log names it, the report in the
// file --report names (an output like every other), the wait for another
// run's lock (--wait), and a board lock no other account can hold.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

constexpr uid_t kNobody = 65534;
const std::vector<UserSpec> kUsers = {UserSpec{}, UserSpec{.id = "U2", .access = 3}};

using test::Chown;

uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// The report a run prints on standard output, from a twin of `b`.
std::string PlainReport(const std::string& config) {
  Board twin(config, kUsers);
  const test::RunResult r = test::RunUprank(twin.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(UprankWrapper, TheLogWhereLogNamesIt) {
  const std::string config = std::string(test::kRules) + "#LOG\r\n1\r\n";
  Board b(config, kUsers);
  test::MakeDirs(b / "logs");
  test::RunResult r = test::RunUprank(b.dir, "", {"--log", b / "logs/board.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(b / "logs/board.log").find("U2"), std::string::npos);
  EXPECT_FALSE(test::Exists(b / "uprank.log"));
  EXPECT_TRUE(test::Exists(b / "logs/uprank.lock"));  // the log's folder is guarded as the log's
  // --check and the dry run judge the folder named, not the configuration's.
  r = test::RunUprank(b.dir, "", {"--check", "--log", b / "none/board.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the change log's folder"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(b / "none/"), std::string::npos) << r.err;
  r = test::RunUprank(b.dir, "", {"--check", "--log", b / "logs/board.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = test::RunUprank(b.dir, "", {"-n", "--log", b / "none/board.log"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.err.ends_with("  " + b / "none/board.log: No such file or directory\r\n")) << r.err;
}

// Root's configurations in root's folder, for boards of two accounts (65534
// and 65533): one log beside them would be root's and shared, so each run is
// refused and says how to name one; with --log in a folder of each board's
// own, both nights are fine and each log is its account's.
TEST(UprankWrapper, RootsConfigurationsWithEachBoardsOwnLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir etc;  // root's, 0700
  Board a("", kUsers), b("", kUsers);
  const std::pair<const Board*, uid_t> boards[] = {{&a, kNobody}, {&b, 65533}};
  for (const auto& [board, uid] : boards) {
    test::MakeDirs(*board / "logs");
    Chown(board->dir.path, uid);
    WriteFile(etc / (std::to_string(uid) + ".cfg"),
              std::string(test::kRules) + "#LOG\r\n1\r\n#UDDIR\r\n" + board->dir.path + "others\\\r\n#UDOUTPUT\r\n" +
                  board->dir.path + "user.new\r\n",
              0600);
  }
  for (const auto& [board, uid] : boards) {
    const std::string config = etc / (std::to_string(uid) + ".cfg");
    // 65533 is in no password database: named, as the run asks.
    std::vector<std::string> args = {"--config", config};
    if (uid != kNobody) args.insert(args.end(), {"--user", std::to_string(uid)});
    test::RunResult r = test::RunUprank(board->dir, "", args);
    EXPECT_EQ(r.status, 5) << uid;
    EXPECT_NE(r.err.find("name a change log it may write with --log FILE"), std::string::npos) << r.err;
    args.insert(args.end(), {"--log", *board / "logs/uprank.log", "--install"});
    r = test::RunUprank(board->dir, "", args);
    EXPECT_EQ(r.status, 0) << uid << ": " << r.err;
    EXPECT_EQ(OwnerOf(*board / "logs/uprank.log"), uid);
    EXPECT_EQ(OwnerOf(*board / "others/user.dat"), uid);
  }
  EXPECT_FALSE(test::Exists(etc / "uprank.log"));
}

TEST(UprankWrapper, TheReportInItsFileEmptiedEachNight) {
  const std::string report = PlainReport(test::kRules);
  Board b(test::kRules, kUsers);
  WriteFile(b / "report.txt", std::string(5000, 'x'));  // yesterday's, longer
  for (const char* mode : {"", "--dry-run"}) {
    std::vector<std::string> args = {"--report", "report.txt"};
    if (*mode) args.push_back(mode);
    const test::RunResult r = test::RunUprank(b.dir, "", args);
    EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_EQ(ReadFile(b / "report.txt"), report) << mode;
  }
  // --explain and --changed write there too.
  test::RunResult r = test::RunUprank(b.dir, "", {"--report", "report.txt", "--explain", "U2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ReadFile(b / "report.txt").starts_with(test::kBanner + "User U2 ")) << ReadFile(b / "report.txt");
}

TEST(UprankWrapper, TheReportIsRefusedWhereNoOutputMayGo) {
  struct Case {
    const char* what;
    std::string report;  // --report's value
    int status;
    std::string err;
  } cases[] = {
      {"a symbolic link", "linked.txt", 5, "\a\r\nFile access denied\r\n  linked.txt: a symbolic link\r\n"},
      {"the user file", "others/user.dat", 5,
       "\a\r\nFile access denied\r\n  others/user.dat: the same file as the user file\r\n"},
      {"the configuration", "uprank.cfg", 5,
       "\a\r\nFile access denied\r\n  uprank.cfg: the same file as the configuration\r\n"},
      {"a folder", "others", 5, "\a\r\nFile access denied\r\n  others: Is a directory\r\n"},
      {"a missing folder", "none/report.txt", 3, "\a\r\nPath not found\r\n  none/report.txt: No such file or directory\r\n"},
  };
  for (const Case& c : cases) {
    Board b(test::kRules, kUsers);
    WriteFile(b / "target.txt", "kept\n");
    ASSERT_EQ(symlink("target.txt", (b / "linked.txt").c_str()), 0);
    const test::RunResult r = test::RunUprank(b.dir, "", {"--report", c.report});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;  // nothing on standard output either
    EXPECT_EQ(ReadFile(b / "target.txt"), "kept\n") << c.what;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
    EXPECT_FALSE(test::Exists(b / "user.new")) << c.what;
  }
}

// A real second run holds the board; the night waits for it, or is skipped
// after SECONDS with a line of its own and status 99, yesterday's report kept.
TEST(UprankWrapper, WaitForTheBoardOrSkipTheNight) {
  const std::string report = PlainReport(test::kRules);
  Board b(test::kRules, kUsers);
  test::UprankCopy(b.dir);
  WriteFile(b / "report.txt", "yesterday\r\n");
  struct Case {
    const char* holder_seconds;
    const char* wait;
    const char* mode;  // --install, or the dry run, which waits as well
    int status;
    std::string err, report;
  } cases[] = {
      {"3", "1", "--install", 99,
       "uprank: the night's run skipped: others/user.dat still locked by another run after 1 second\r\n",
       "yesterday\r\n"},
      {"3", "1", "--dry-run", 99,
       "uprank: the night's run skipped: others/user.dat still locked by another run after 1 second\r\n",
       "yesterday\r\n"},
      {"1", "5", "--dry-run", 0, "uprank: dry run: nothing was written\r\n", report},
      {"1", "5", "--install", 0, "", report},
      {"3", "0", "--install", 5,
       "\a\r\nFile access denied\r\n  others/user.dat: locked by another run\r\n"
       "uprank: --install cut short: nothing installed; others/user.dat is as it was\r\n",
       "yesterday\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(b / "report.txt", "yesterday\r\n");
    const std::string before = ReadFile(b.user_file());
    const test::RunResult r = test::Run(
        {"sh", "-c",
         std::string("flock others/uprank.lock sleep ") + c.holder_seconds +
             " & while [ ! -e others/uprank.lock ]; do sleep 0.05; done; sleep 0.2; "
             "./uprank " + c.mode + " --report report.txt --wait " + c.wait + "; s=$?; wait; exit $s"},
        b.dir.path);
    const std::string what = std::string(c.mode) + " --wait " + c.wait;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(ReadFile(b / "report.txt"), c.report) << what;
    if (c.status != 0) {
      EXPECT_EQ(ReadFile(b.user_file()), before) << what;
      EXPECT_FALSE(test::Exists(b / "user.new")) << what;
    }
  }
  for (const char* bad : {"x", "-1", "86401", "", "1e3"}) {
    const test::RunResult r = test::RunUprank(b.dir, "", {"--wait", bad});
    EXPECT_EQ(r.status, 64) << bad;
  }
  EXPECT_EQ(test::RunUprank(b.dir, "", {"--check", "--wait", "5"}).status, 64);
  EXPECT_EQ(test::RunUprank(b.dir, "", {"--check", "--report", "r.txt"}).status, 64);
}

// What a failing run of root's that became the board's account says last.
const std::string kRanAsNobody = "uprank: ran as nobody, the account that controls the run's files (a run of root's becomes that account)\r\n";

// Root's run on a board of 65534's: the report is the account's file, made
// as the account, and a link the account planted reaches nothing of root's.
TEST(UprankWrapper, RootsReportIsTheOwnersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(test::kRules, kUsers);
  test::TempDir root_only;
  WriteFile(root_only / "secret", "root's\n", 0600);
  ASSERT_EQ(symlink((root_only / "secret").c_str(), (b / "linked.txt").c_str()), 0);
  test::UprankCopy(b.dir);
  Chown(b.dir.path, kNobody);
  test::RunResult r = test::RunUprank(b.dir, "", {"--report", "linked.txt"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  linked.txt: a symbolic link\r\n" + kRanAsNobody);
  EXPECT_EQ(ReadFile(root_only / "secret"), "root's\n");
  r = test::RunUprank(b.dir, "", {"--report", "report.txt", "--install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OwnerOf(b / "report.txt"), kNobody);
  EXPECT_TRUE(ReadFile(b / "report.txt").starts_with(test::kBanner));
}

// A board whose user file's folder is read-only to its owner: the lock file
// goes to the copy's folder; a third account's shared lock on the user file,
// which it may read, stops neither the run nor the dry run. Where the copy's
// folder can hold no lock file either, the run is refused: a lock on the
// user file itself is one any reader could hold.
TEST(UprankWrapper, NoLockAnotherAccountCanHold) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* copy;  // #UDOUTPUT
    int status;
    std::string err;
  } cases[] = {
      // (no restore record can be written beside the user file either)
      {"the copy in a folder of the owner's", "out/user.new", 0,
       "The write permission of others/user.dat stays as it is during the run: no record of its mode "
       "(others/uprank.restore: Permission denied).\r\n"},
      {"the copy in the read-only folder", "others/user.new", 5,
       "\a\r\nFile access denied\r\n  others/user.dat: neither its folder nor the copy's folder can hold the lock "
       "file uprank.lock (a lock on the user file itself any account that may read it could hold)\r\n" +
           kRanAsNobody},
  };
  for (const Case& c : cases) {
    Board b(std::string(test::kRules) + "#UDOUTPUT\r\n" + c.copy + "\r\n", kUsers, std::nullopt, 0644);
    test::MakeDirs(b / "out");
    test::UprankCopy(b.dir);
    Chown(b.dir.path, kNobody);
    ASSERT_EQ(chmod(b.dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((b / "others").c_str(), 0555), 0);
    for (const char* mode : {"--dry-run", ""}) {
      const std::string shell = std::string("setpriv --reuid=65533 --regid=65533 --clear-groups flock -n -s "
                                            "others/user.dat sleep 3 & sleep 0.5; ./uprank ") + mode +
                                "; s=$?; kill $! 2>/dev/null; wait; exit $s";
      const test::RunResult r = test::Run({"sh", "-c", shell}, b.dir.path);
      EXPECT_EQ(r.status, c.status) << c.what << mode;
      EXPECT_EQ(r.err, *mode ? (c.status == 0 ? "uprank: dry run: nothing was written\r\n" : c.err) : c.err)
          << c.what << mode;
    }
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
    EXPECT_FALSE(test::Exists(b / "others/uprank.lock")) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(OwnerOf(b / "out/uprank.lock"), kNobody) << c.what;
      EXPECT_TRUE(test::Exists(b / "out/user.new")) << c.what;
    }
    // A second run of the owner's is held off by the first's lock file.
    if (c.status == 0) {
      const test::RunResult r = test::Run(
          {"sh", "-c", "flock out/uprank.lock sleep 2 & sleep 0.5; ./uprank --wait 0; s=$?; wait; exit $s"},
          b.dir.path);
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  others/user.dat: locked by another run\r\n" + kRanAsNobody);
    }
  }
}

}  // namespace
