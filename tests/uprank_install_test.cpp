// SPDX-License-Identifier: MIT
// --install's moments: whatever ends it (a backup that was a link of the user
// file already, a caught signal mid-step, a rename that fails after a copy
// across file systems, a kill after the rename), no temporary name is left
// and neither the user file nor its backup stays without its write bits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

// Every name with the program's temporary ending under the board.
std::string TemporaryNames(const Board& b) {
  return test::Run({"sh", "-c", "find . -name '*uprank-new*' | sort"}, b.dir.path).out;
}

TEST(UprankInstall, NoEndingLeavesATemporaryName) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  struct Case {
    const char* what;
    std::string config;
    std::function<void(const Board&)> prepare;
    std::string shell;
    int status;
  } cases[] = {
      {"the backup a link of the user file already", "",
       [](const Board& b) { ASSERT_EQ(link(b.user_file().c_str(), (b / "others/user.bak").c_str()), 0); },
       "./uprank --install", 0},
      // The copy's commit links the unnamed file first; the backup's link is
      // the second (the signal comes once it is made).
      {"SIGTERM at the backup's link", "", nullptr,
       "strace -f -qq -o /dev/null -e trace=linkat -e inject=linkat:signal=TERM:when=2 ./uprank --install",
       128 + SIGTERM},
      // The copy's commit, the backup's rename, then the copy brought beside
      // the user file takes its name: that third rename fails.
      {"the rename after a copy across file systems fails", "#UDOUTPUT\r\nout\\user.new\r\n",
       [](const Board& b) { test::MakeDirs(b / "out"); },
       "unshare -m sh -c 'mount -t tmpfs -o mode=0755 tmpfs out && exec strace -f -qq -o /dev/null -e trace=renameat,renameat2 "
       "-e inject=renameat,renameat2:error=EIO:when=3 ./uprank --install'",
       160},
  };
  for (const Case& c : cases) {
    Board b(test::kRules + c.config, {UserSpec{}, UserSpec{.id = "U2", .access = 3}});
    if (c.prepare) c.prepare(b);
    test::UprankCopy(b.dir);
    const test::RunResult r = test::Run({"sh", "-c", c.shell + " > /dev/null"}, b.dir.path);
    if (r.err.find("unshare") != std::string::npos || r.err.find("mount:") != std::string::npos) {
      continue;  // no private mounts here
    }
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(TemporaryNames(b), "") << c.what;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << c.what;
    EXPECT_EQ(ReadFile(b / (c.status == 0 ? "others/user.bak" : "others/user.dat")), b.users) << c.what;
  }
}

TEST(UprankInstall, AKillAfterTheRenameLeavesABackupTheNextRunPutsRight) {
  // What a kill between the install's rename and the backup's mode leaves:
  // the backup is the old user file without its write bits, the record names
  // it, and the user file is the new one.
  Board b(test::kRules, {UserSpec{}});
  ASSERT_EQ(rename(b.user_file().c_str(), (b / "others/user.bak").c_str()), 0);
  ASSERT_EQ(chmod((b / "others/user.bak").c_str(), 0440), 0);
  WriteFile(b.user_file(), b.users, 0640);
  struct stat st;
  ASSERT_EQ(stat((b / "others/user.bak").c_str(), &st), 0);
  WriteFile(b / "others/uprank.restore",
            "uprank restore mode=0640 device=" + std::to_string(st.st_dev) + " inode=" + std::to_string(st.st_ino) +
                "\n",
            0600);
  const test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.bak, left by an interrupted install.\r\n");
  EXPECT_EQ(test::ModeOf(b / "others/user.bak"), 0640u);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
}

}  // namespace
