// SPDX-License-Identifier: MIT
// What the run says in the corners: a restore record it cannot read, a name
// refused for its letter case, yesterday's copy after an early failure, and
// records whose IDs and handles hold control bytes, shown on a real terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

using test::Chown;

// A record the board's account cannot read (root's, 0600) beside a user file
// without write bits: said as unreadable, never as "no record".
TEST(UprankMessages, AnUnreadableRestoreRecordIsSaidAsUnreadable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(test::kRules, {UserSpec{}}, std::nullopt, 0440);
  test::UprankCopy(b.dir);
  Chown(b.dir.path, 65534);
  WriteFile(b / "others/uprank.restore", "uprank restore mode=0640 device=1 inode=1\n", 0600);
  Chown(b / "others/uprank.restore", 0, false);
  const test::RunResult r = test::Run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Left others/uprank.restore alone: Permission denied.\r\n"
            "Warning: others/user.dat has no write permission and its restore record others/uprank.restore cannot "
            "be read (Permission denied); if a run was stopped from outside, give it back with chmod u+w.\r\n"
            "The write permission of others/user.dat stays as it is during the run: no record of its mode "
            "(others/uprank.restore: a file already there).\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()) & 07777, 0440u);
}

// An output named as a file of the run in another letter case, where that
// spelling is a file of its own: refused, and said as the name it is.
TEST(UprankMessages, ANameRefusedForItsLetterCaseIsSaidSo) {
  struct Case {
    const char* what;
    std::string config;
    std::string planted;  // a file of its own under the other spelling ("" none)
    std::string err;
  } cases[] = {
      {"the user file's name, a file of its own", "#UDOUTPUT\r\nothers\\USER.DAT\r\n", "others/USER.DAT",
       "\a\r\nFile access denied\r\n  others/USER.DAT: the user file's name in another letter case\r\n"},
      // No file under that spelling: the look-up would open the user file.
      {"the user file's name, nothing under it", "#UDOUTPUT\r\nothers\\USER.DAT\r\n", "",
       "\a\r\nFile access denied\r\n  others/user.dat: the same file as the user file\r\n"},
      // Yesterday's copy under its own spelling, and a notice of its own.
      {"the copy's name, for a notice", "#UDOUTPUT\r\nmsg\\sysop.msg\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n",
       "msg/SYSOP.MSG", "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: the copy's name in another letter case\r\n"},
  };
  for (const Case& c : cases) {
    Board b(std::string(test::kRules) + c.config, {UserSpec{}});
    test::MakeDirs(b / "msg");
    if (!c.planted.empty()) WriteFile(b / c.planted, "its own\n");
    WriteFile(b / "msg/sysop.msg", "yesterday's copy");
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 5) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
    if (!c.planted.empty()) {
      EXPECT_EQ(ReadFile(b / c.planted), "its own\n") << c.what;
    }
  }
}

// A failure after the board is held and before the copy is made leaves no
// copy of yesterday's to be taken for today's; before the board is held, or
// under a name not the copy's own, nothing is removed.
TEST(UprankMessages, YesterdaysCopyGoesOnceTheBoardIsHeld) {
  struct Case {
    const char* what;
    std::string config;
    void (*prepare)(const Board&);
    int status;
    bool copy_stays;
  } cases[] = {
      {"an existing log refused", "#LOG\r\n1\r\n",
       [](const Board& b) { ASSERT_EQ(symlink("elsewhere", (b / "uprank.log").c_str()), 0); }, 5, false},
      {"the board held by another run", "",
       [](const Board& b) { ASSERT_EQ(mkdir((b / "others/uprank.lock").c_str(), 0700), 0); }, 5, true},
      {"the copy named as the log", "#LOG\r\n1\r\n#UDOUTPUT\r\nuprank.log\r\n",
       [](const Board& b) { WriteFile(b / "uprank.log", "yesterday's copy"); }, 5, true},
  };
  for (const Case& c : cases) {
    Board b(std::string(test::kRules) + c.config, {UserSpec{}});
    WriteFile(b / "user.new", "yesterday's copy");
    c.prepare(b);
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(test::Exists(b / "user.new"), c.copy_stays) << c.what;
    if (std::string(c.what) == "the copy named as the log") {
      EXPECT_EQ(ReadFile(b / "uprank.log"), "yesterday's copy") << c.what;
    }
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
  }
}

// Runs `program` (uprank's copy in `dir` when empty) with `args` in `dir` on a
// new pseudo-terminal: what it showed.
test::RunResult RunOnTerminal(const test::TempDir& dir, std::vector<std::string> args, std::string copy = "") {
  if (copy.empty()) copy = test::UprankCopy(dir);
  std::vector<char*> argv = {const_cast<char*>(copy.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    execv(copy.c_str(), argv.data());
    _exit(127);
  }
  test::RunResult r;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The terminal turns "\n" into "\r\n"; undone to see the program's bytes.
  for (size_t at; (at = r.out.find("\r\r\n")) != std::string::npos;) r.out.replace(at, 3, "\r\n");
  return r;
}

TEST(UprankMessages, ControlBytesOfRecordsAreMarksOnATerminalAndBytesInFiles) {
  const std::string handle = "\x1B]0;owned\x07\x1B[2J\r\n\x7F";  // a retitle, a clear, a line, DEL
  Board b("", {UserSpec{.id = "A\x01Z", .handle = handle}, UserSpec{.id = "a\x01z"}},
          std::vector<test::PersonSpec>{{.name = "N\x1B[1m"}, {}});
  const std::string shown_handle = "?]0;owned??[2J??";  // 16 columns: the DEL is cut
  const std::string line = "     A?Z " + shown_handle + "      0 : [O-------:--------]->[O-------:--------]\r\n";
  test::RunResult r = RunOnTerminal(b.dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, test::kBanner + line + "     a?z Operator              0 : [O-------:--------]->[O-------:--------]\r\n");
  // In files, and on standard output that is no terminal, the bytes as they are.
  r = test::RunUprank(b.dir, "", {"--report", "report.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes_line = "     A\x01Z " + handle.substr(0, 16) + "      0 : [O-------:--------]->[O-------:--------]\r\n";
  EXPECT_TRUE(ReadFile(b / "report.txt").starts_with(test::kBanner + bytes_line)) << ReadFile(b / "report.txt");
  EXPECT_EQ(ReadFile(b / "user.new"), b.users);
  // The explanation and the dry run's warning of a shared ID alike.
  r = RunOnTerminal(b.dir, {"--explain", "A\x01Z"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("User A?Z (?]0;owned??[2J\r\n?), record 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  r = RunOnTerminal(b.dir, {"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("A?Z"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x01'), std::string::npos) << r.out;
  // usrexp's export on a terminal alike; in its file, the bytes.
  r = RunOnTerminal(b.dir, {"-C", "others", "-o", "-"}, test::UsrexpBinary());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"A?Z\",\"?]0;owned??[2J???\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"N?[1m\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
  ASSERT_EQ(test::Run({test::UsrexpBinary(), "-C", "others"}, b.dir.path).status, 0);
  EXPECT_NE(ReadFile(b / "others/userlist.csv").find("\"A\x01Z\",\"" + handle + "\""), std::string::npos);
}

}  // namespace
