// SPDX-License-Identifier: MIT
// The change log loses only what an interrupted run wrote: a run killed
// outright leaves its record, and the next run cuts the log back only when
// the bytes after the recorded size are that run's heading and its lines;
// a run that fails or is stopped by a caught signal cuts its own block away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

const std::string kLog = "#LOG\r\n1\r\n";
const std::string kBefore = "\r\nFlag change report. [1995/03/07 09:05:01]\r\nolder lines\r\n";

std::vector<UserSpec> ChangingUsers() {
  std::vector<UserSpec> users = test::ManyUsers();
  for (UserSpec& u : users) u.access = 5;
  return users;
}

// A run of the board sent `signal` at its second write to the log (a real
// signal at an exact point): part of its block is there.
int SignalMidBlock(const Board& b, const char* signal) {
  test::UprankCopy(b.dir);
  return test::Run({"sh", "-c",
                    std::string("exec strace -f -qq -o /dev/null -P uprank.log -e trace=write -e inject=write:signal=") +
                        signal + ":when=2 ./uprank > /dev/null"},
                   b.dir.path)
      .status;
}

// Killed outright: the record is left for the next run.
bool KillMidBlock(const Board& b) { return SignalMidBlock(b, "KILL") == 128 + SIGKILL; }

size_t Headings(const std::string& log) {
  size_t n = 0;
  for (size_t at = log.find("Flag change report"); at != std::string::npos; at = log.find("Flag change report", at + 1))
    ++n;
  return n;
}

TEST(UprankLogCut, TheRecordCutsOnlyTheInterruptedRunsOwnBlock) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  const std::string cut_err_end = "uprank.log back to " + std::to_string(kBefore.size()) +
                                  " bytes, its size before an interrupted run.\r\n";
  // Two boards share the log (their configurations in one folder): the
  // other board's night after the kill stays whole, and so does the rest.
  {
    Board b(test::kRules + kLog, ChangingUsers());
    WriteFile(b / "uprank.log", kBefore);
    test::MakeDirs(b / "second");
    WriteFile(b / "second/user.dat", test::UserFile({UserSpec{.id = "OTHER", .access = 5}}), 0640);
    WriteFile(b / "second.cfg", test::kRules + kLog + "#UDDIR\r\nsecond\\\r\n");
    ASSERT_TRUE(KillMidBlock(b));
    ASSERT_EQ(test::RunUprank(b.dir, "", {"--config", b / "second.cfg"}).status, 0);
    const std::string shared = ReadFile(b / "uprank.log");
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\nLeft " + b.dir.path +
                         "uprank.log as it is: another run's block follows the interrupted run's.\r\n");
    EXPECT_EQ(ReadFile(b / "uprank.log").compare(0, shared.size(), shared), 0);
    EXPECT_NE(shared.find("   OTHER "), std::string::npos);
  }
  // A record kept from a killed night and put back after a good one: the
  // user file is not as an interrupted run leaves it, so nothing is cut.
  {
    Board b(test::kRules + kLog, ChangingUsers());
    WriteFile(b / "uprank.log", kBefore);
    ASSERT_TRUE(KillMidBlock(b));
    const std::string record = ReadFile(b / "others/uprank.restore");
    const test::RunResult good = test::RunUprank(b.dir);
    ASSERT_EQ(good.status, 0);
    EXPECT_TRUE(good.err.ends_with("Cut " + b.dir.path + cut_err_end)) << good.err;
    const std::string log = ReadFile(b / "uprank.log");
    WriteFile(b / "others/uprank.restore", record, 0600);
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Removed others/uprank.restore: the mode of others/user.dat was put back already.\r\n");
    EXPECT_EQ(ReadFile(b / "uprank.log").compare(0, log.size(), log), 0);
    EXPECT_EQ(Headings(ReadFile(b / "uprank.log")), Headings(log) + 1);
  }
  // A record that names a size and a heading the log does not hold there.
  {
    Board b(test::kRules + kLog, {UserSpec{}}, std::nullopt, 0440);
    WriteFile(b / "uprank.log", kBefore);
    struct stat u, l;
    ASSERT_EQ(stat(b.user_file().c_str(), &u), 0);
    ASSERT_EQ(stat((b / "uprank.log").c_str(), &l), 0);
    WriteFile(b / "others/uprank.restore",
              "uprank restore mode=0640 device=" + std::to_string(u.st_dev) + " inode=" + std::to_string(u.st_ino) +
                  " log-device=" + std::to_string(l.st_dev) + " log-inode=" + std::to_string(l.st_ino) +
                  " log-size=0 log-heading=2026/12/21 04:30:00\n",
              0600);
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\nLeft " + b.dir.path +
                         "uprank.log as it is: the bytes after 0 do not begin with the interrupted run's "
                         "heading.\r\n");
    EXPECT_EQ(ReadFile(b / "uprank.log").compare(0, kBefore.size(), kBefore), 0);
  }
}

TEST(UprankLogCut, AKillBeforeTheInstallLeavesNoBlockForACopyNeverInstalled) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  Board b(test::kRules + kLog, ChangingUsers());
  WriteFile(b / "uprank.log", kBefore);
  test::UprankCopy(b.dir);
  // Killed at the install's first step, the backup's link: the block is
  // whole, the user file still the old one.
  const test::RunResult killed = test::Run(
      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat", "-e", "inject=linkat:signal=KILL:when=1",
       "./uprank", "--install"},
      b.dir.path);
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_EQ(ReadFile(b.user_file()), b.users);
  ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
  const std::string log = ReadFile(b / "uprank.log");
  EXPECT_TRUE(log.starts_with(kBefore));
  EXPECT_EQ(Headings(log), 2u);  // the older one and tonight's: not the killed night's too
}

TEST(UprankLogCut, ARunStoppedByACaughtSignalOrAFailureTakesItsBlockAway) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  const struct {
    const char* name;
    int number;
  } signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  for (const auto& [name, sig] : signals) {
    Board b(test::kRules + kLog, ChangingUsers());
    WriteFile(b / "uprank.log", kBefore);
    EXPECT_EQ(SignalMidBlock(b, name), 128 + sig) << name;
    EXPECT_EQ(ReadFile(b / "uprank.log"), kBefore) << sig;
    // The next night's heading follows the older lines, not half a line.
    ASSERT_EQ(test::RunUprank(b.dir).status, 0);
    const std::string log = ReadFile(b / "uprank.log");
    EXPECT_TRUE(log.starts_with(kBefore + "\r\nFlag change report. [")) << sig;
  }
  // A file size limit met by the log mid-block.
  Board b(test::kRules + kLog, ChangingUsers());
  WriteFile(b / "uprank.log", kBefore);
  test::UprankCopy(b.dir);
  const test::RunResult r = test::Run({"bash", "-c", "ulimit -f 8; exec ./uprank > /dev/null"}, b.dir.path);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(ReadFile(b / "uprank.log"), kBefore) << r.err;
}

}  // namespace
