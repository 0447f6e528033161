// SPDX-License-Identifier: MIT
// The operator's nightly cycle on the real uprank: --install, outputs that
// appear only whole, a change log and notices that never splice, a dry run
// that answers "would it work?".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::kBanner;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

using test::kRules;
// What standard error must hold after `--install --verbose` with the default names. The path
// separators are slashes even where the configuration is written with backslashes, and the line
// ends in CR LF.
const std::string kInstalled =
    "uprank: installed user.new as others/user.dat; the previous one is others/user.bak\r\n";

// A failed stat gives uid -1, so a missing file never compares equal to the 0 or 65534 that the
// tests expect.
uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Two boards are made from the same users. `plain` runs without --install, and its report and
// user.new serve as the reference for what `b` must print and put in place.
TEST(UprankCycle, InstallPutsTheCopyInPlaceAndKeepsTheBackup) {
  const std::vector<UserSpec> users = {UserSpec{}, UserSpec{.id = "U2", .access = 3}};
  Board plain(kRules, users), b(kRules, users);
  test::RunResult expected = test::RunUprank(plain.dir);
  ASSERT_EQ(expected.status, 0);
  // Root's run on another account's board is that account's run.
  if (geteuid() == 0) {
    ASSERT_EQ(test::Run({"chown", "-R", "65534:65534", b.dir.path}, "/").status, 0);
  }
  test::RunResult r = test::RunUprank(b.dir, "", {"--install", "--verbose"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected.out);  // the report as without --install
  EXPECT_EQ(r.err, kInstalled);
  EXPECT_EQ(ReadFile(b.user_file()), ReadFile(plain / "user.new"));
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_EQ(ReadFile(b / "others/user.bak"), b.users);
  EXPECT_EQ(test::ModeOf(b / "others/user.bak"), 0640u);
  if (geteuid() == 0) {
    // Root made the run, so a file it created and left as it was would belong to uid 0. The
    // installed file must have the owner of the one it replaced.
    EXPECT_EQ(OwnerOf(b.user_file()), 65534u);
  }
  EXPECT_FALSE(test::Exists(b / "user.new"));
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
  // A second night replaces the backup.
  r = test::RunUprank(b.dir, "", {"-i"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The second night starts from what the first installed, which equals plain's user.new. That
  // file is now the backup, and the original b.users is gone from it.
  EXPECT_EQ(ReadFile(b / "others/user.bak"), ReadFile(plain / "user.new"));
}

TEST(UprankCycle, TheBackupFollowsTheLetterCaseOfTheUserFile) {
  // The configured folder is `BBS\`, and the user file in it is found under its upper-case name.
  // The backup must then be USER.BAK and not user.bak, which on a case-sensitive file system would
  // be another file.
  Board b(kRules + std::string("#UDDIR\r\nBBS\\\r\n"), {UserSpec{}});
  test::MakeDirs(b / "BBS");
  WriteFile(b / "BBS/USER.DAT", b.users, 0640);
  test::RunResult r = test::RunUprank(b.dir, "", {"--install", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "uprank: installed user.new as BBS/USER.DAT; the previous one is BBS/USER.BAK\r\n");
  EXPECT_EQ(ReadFile(b / "BBS/USER.BAK"), b.users);
}

TEST(UprankCycle, AUserWhoSignsUpDuringTheRunIsNeverLost) {
  Board b(kRules, test::ManyUsers());
  // Opened before the run starts, because permission is checked at open: this descriptor can still
  // append after the run has taken the write bits off the user file.
  int appender = open(b.user_file().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(appender, 0);
  test::UprankCopy(b.dir);
  test::BlockedRun run = test::StartBlocked(b.dir.path, "exec ./uprank --install 2> err.txt");
  // Mode 0440 is the sign that the run holds the user file. An append made before this point could
  // be taken for part of the file the run started from, and no change would be seen.
  ASSERT_TRUE(test::WaitUntil([&] { return test::ModeOf(b.user_file()) == 0440u; }));
  const std::string newcomer = test::UserFile({UserSpec{.id = "NEWBIE"}});
  ASSERT_EQ(write(appender, newcomer.data(), newcomer.size()), static_cast<ssize_t>(newcomer.size()));
  close(appender);
  // The blocked run must have its output drained before it can be waited for. It is let go after
  // the newcomer is written, so the change falls before the install.
  run.Drain();
  EXPECT_EQ(run.Wait(), 75);
  EXPECT_EQ(ReadFile(b / "err.txt"), "uprank: others/user.dat changed during the run; nothing installed\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), b.users + newcomer);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  // The copy has the size of the file as it was at the start, so the newcomer is not in it.
  // Installing it would have dropped that record.
  EXPECT_EQ(ReadFile(b / "user.new").size(), b.users.size());  // the copy stays whole
  EXPECT_FALSE(test::Exists(b / "others/user.bak"));
}

// A rename cannot cross file systems, so the copy made on the tmpfs must first be brought into the
// user file's folder under a temporary name and renamed from there.
TEST(UprankCycle, ACopyOnAnotherFileSystemIsCopiedBesideTheUserFileFirst) {
  Board b(kRules + std::string("#UDOUTPUT\r\nout\\user.new\r\n"), {UserSpec{}, UserSpec{.access = 3}});
  test::MakeDirs(b / "out");
  test::UprankCopy(b.dir);
  // What is left on the other file system is listed before its mount goes.
  test::RunResult r = test::Run(
      {"unshare", "-m", "sh", "-c",
       "mount -t tmpfs -o mode=0755 tmpfs out && { ./uprank --install --verbose; s=$?; ls -A out > left.txt; exit $s; }"},
      b.dir.path);
  // Skipped when the failure names mount or unshare; any other failure of the run goes on to the
  // checks below.
  if (r.status != 0 && (r.err.find("mount") != std::string::npos || r.err.find("unshare") != std::string::npos))
    GTEST_SKIP() << "no private mounts here: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "uprank: installed out/user.new as others/user.dat; the previous one is others/user.bak\r\n");
  // The first user keeps 0x0001. The one with access 3 gets bit 3 as well: 0x0001 | 0x0008 =
  // 0x0009.
  EXPECT_EQ(test::FlagWords(ReadFile(b.user_file())), (std::vector<uint16_t>{0x0001, 0x0009}));
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_EQ(ReadFile(b / "others/user.bak"), b.users);
  // The output is compared and not the status, because `grep -c` prints 0 but exits with 1 when
  // nothing matches.
  EXPECT_EQ(test::Run({"sh", "-c", "ls -a others | grep -c uprank-new"}, b.dir.path).out, "0\n");
  EXPECT_EQ(ReadFile(b / "left.txt"), "");  // the copy, installed, is gone from where it was made
}

TEST(UprankCycle, NoOutputTakesTheBackupsOrATemporaryName) {
  // Each output name is refused with status 5, in either letter case. The cases with --install
  // expect a second message saying that nothing was installed; the one without it expects the
  // refusal alone.
  struct Case {
    const char* output;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"others\\user.bak", {"--install"}, "\a\r\nFile access denied\r\n  others/user.bak: the name of the backup\r\nuprank: --install cut short: nothing installed; others/user.dat is as it was\r\n"},
      {"others\\USER.BAK", {"--install"}, "\a\r\nFile access denied\r\n  others/USER.BAK: the name of the backup\r\nuprank: --install cut short: nothing installed; others/user.dat is as it was\r\n"},
      {".user.new.uprank-new", {}, "\a\r\nFile access denied\r\n  .user.new.uprank-new: the program's temporary name\r\n"},
      {"others\\.USER.DAT.UPRANK-NEW", {"--install"},
       "\a\r\nFile access denied\r\n  others/.USER.DAT.UPRANK-NEW: the program's temporary name\r\nuprank: --install cut short: nothing installed; others/user.dat is as it was\r\n"},
  };
  for (const Case& c : cases) {
    Board b(kRules + std::string("#UDOUTPUT\r\n") + c.output + "\r\n", {UserSpec{}});
    const test::RunResult r = test::RunUprank(b.dir, "", c.args);
    EXPECT_EQ(r.status, 5) << c.output;
    EXPECT_EQ(r.err, c.err) << c.output;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.output;
    EXPECT_FALSE(test::Exists(b / "others/user.bak")) << c.output;
  }
}

TEST(UprankCycle, ANameTooLongIsRefusedBeforeAnythingIsWrittenAndAPartialRecordIsSaid) {
  // One byte more than the 255 that Linux file systems commonly allow in a name, so the system
  // itself answers "File name too long".
  const std::string name(256, 'n');
  Board b(kRules + std::string("#UDOUTPUT\r\n") + name + "\r\n", {UserSpec{}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
    const test::RunResult r = test::RunUprank(b.dir, "", args);
    EXPECT_EQ(r.status, 3) << args.size();
    // Just the end is compared, which leaves room for configuration messages ahead of the refusal.
    EXPECT_TRUE(r.err.ends_with("\a\r\nPath not found\r\n  " + name + ": File name too long\r\n")) << r.err;
  }
  const test::RunResult check = test::RunUprank(b.dir, "", {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("the file name of #UDOUTPUT is 256 bytes"), std::string::npos) << check.err;
  // A user file that ends in a partial record: the installed copy has it not, and the run says so.
  Board p(kRules, {UserSpec{}});
  // Four bytes are too few for a record, so they count as the partial record of 4 bytes in the
  // message below.
  WriteFile(p.user_file(), p.users + "tail", 0640);
  // Run without --verbose: the notice about the bytes left out must appear even in an otherwise
  // quiet install.
  const test::RunResult r = test::RunUprank(p.dir, "", {"--install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "uprank: others/user.dat ended in a partial record of 4 bytes, which the installed copy does "
                   "not have; it is kept in others/user.bak\r\n");
  EXPECT_EQ(ReadFile(p / "others/user.bak"), p.users + "tail");
}

TEST(UprankCycle, InstallAndDryRunDoNotGoTogether) {
  Board b(kRules, {UserSpec{}});
  test::RunResult r = test::RunUprank(b.dir, "", {"--install", "--dry-run"});
  EXPECT_EQ(r.status, 64);
  // Not even the banner is printed: the two options are refused before the run begins its report.
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(test::Exists(b / "user.new"));
}

TEST(UprankCycle, AFailedOrInterruptedRunLeavesNoCopy) {
  // Killed by a signal with yesterday's copy there: neither it nor a part
  // of tonight's is left to be installed by mistake.
  Board b(kRules, test::ManyUsers());
  WriteFile(b / "user.new", "yesterday's copy", 0640);
  test::UprankCopy(b.dir);
  // `exec` puts uprank in the shell's place under the same process id, so the signal sent to
  // run.pid reaches uprank itself.
  test::BlockedRun run = test::StartBlocked(b.dir.path, "exec ./uprank");
  ASSERT_TRUE(test::WaitUntil([&] { return test::ModeOf(b.user_file()) == 0440u; }));
  kill(run.pid, SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  EXPECT_FALSE(test::Exists(b / "user.new"));
  // `ls -a` is needed because the temporary name of user.new begins with a dot, as in
  // .user.new.uprank-new.
  EXPECT_EQ(test::Run({"sh", "-c", "ls -a | grep -c uprank-new"}, b.dir.path).out, "0\n");
  // A run that stops before it holds the user file leaves the copy alone.
  WriteFile(b / "user.new", "yesterday's copy", 0640);
  // With no configuration the run ends with status 2 before it reaches the user file, so it has no
  // reason to remove the older copy.
  ASSERT_EQ(unlink((b / "uprank.cfg").c_str()), 0);
  EXPECT_EQ(test::RunUprank(b.dir).status, 2);
  EXPECT_EQ(ReadFile(b / "user.new"), "yesterday's copy");
}

using test::CanTrace;

// Runs uprank under strace, killed outright at the `when`th call of
// `syscall` on `path` (a real SIGKILL at an exact point).
test::RunResult KilledAt(const Board& b, const std::string& path, const std::string& syscall, int when) {
  test::UprankCopy(b.dir);
  // `-P` makes strace count just the calls on `path`, so `when` is not shifted by writes to other
  // files. The trace goes to /dev/null, which keeps it out of the standard error the tests read.
  // strace ends with the signal that ended uprank, hence the 128 + SIGKILL the callers expect.
  return test::Run({"strace", "-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + syscall, "-e",
                    "inject=" + syscall + ":signal=KILL:when=" + std::to_string(when), "./uprank"},
                   b.dir.path);
}

TEST(UprankCycle, ALogBlockOfAKilledRunIsCutBackByTheNextRun) {
  // Every user changes: the block is longer than the log's buffer, so part of
  // it reaches the file before the kill.
  std::vector<UserSpec> users = test::ManyUsers();
  // Gives every user a change of flags, and so a line in the log; the line count at the end of the
  // test relies on it.
  for (UserSpec& u : users) u.access = 5;
  Board b(kRules + std::string("#LOG\r\n1\r\n"), users);
  const std::string before = "\r\nFlag change report. [1995/03/07 09:05:01]\r\nolder lines\r\n";
  WriteFile(b / "uprank.log", before);
  if (!CanTrace()) GTEST_SKIP() << "no strace here";
  // At the second write the first has already landed, so the file surely holds a part of the
  // block. A kill at the first could leave nothing to cut.
  test::RunResult killed = KilledAt(b, "uprank.log", "write", 2);
  EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_GT(ReadFile(b / "uprank.log").size(), before.size());  // a part of the block is there
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  // The next run first puts the user file's mode back, then cuts the log. `before` is 58 bytes
  // long, so the message reads "back to 58 bytes".
  EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\n"
                   "Cut " + b.dir.path + "uprank.log back to " + std::to_string(before.size()) +
                   " bytes, its size before an interrupted run.\r\n");
  const std::string log = ReadFile(b / "uprank.log");
  EXPECT_EQ(log.compare(0, before.size(), before), 0);
  // The first heading after the old text is also the last in the file, so the killed run's heading
  // is gone.
  EXPECT_EQ(log.find("Flag change report", before.size()), log.rfind("Flag change report"));  // one new block
  // `before` has 3 line ends. The new block adds 2, for its blank line and its heading, and then
  // one for each user.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 + 2 + static_cast<long>(users.size()));
}

TEST(UprankCycle, ANoticeKilledInItsWriteIsNeverTheNewTextAndTheOldTail) {
  Board b("#IDMSG\r\n1\r\n#MSGHEAD\r\n= \r\n", {UserSpec{}});
  test::MakeDirs(b / "msg/usr");
  // Longer than the new text on purpose. Writing the 5 bytes of "= 0\r\n" over it without emptying
  // the file first would leave "\n99999" and the rest behind them.
  WriteFile(b / "msg/usr/SYSOP.MSG", "= 94\r\n99999\r\n99999\r\n");
  if (!CanTrace()) GTEST_SKIP() << "no strace here";
  test::RunResult killed = KilledAt(b, "msg/usr/SYSOP.MSG", "write", 1);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const std::string notice = ReadFile(b / "msg/usr/SYSOP.MSG");
  // The kill may come before or after the bytes of that write land, so both an empty file and the
  // full new text are accepted.
  EXPECT_TRUE(notice.empty() || notice == "= 0\r\n") << notice;  // a prefix of the new text
  EXPECT_EQ(test::RunUprank(b.dir).status, 0);
  EXPECT_EQ(ReadFile(b / "msg/usr/SYSOP.MSG"), "= 0\r\n");
}

TEST(UprankCycle, ADryRunEndsWithTheStatusTheRunWouldHave) {
  // Each case is prepared alike on two fresh boards, one for the dry run and one for the real run.
  // Both must end with the same status and the same report, whether the run goes well or is
  // refused.
  struct Case {
    const char* what;
    std::string config;
    void (*prepare)(const Board&);
    int status;
    std::string err;
  } cases[] = {
      {"all well", "#IDMSG\r\n1\r\n#LOG\r\n1\r\n", [](const Board& b) { test::MakeDirs(b / "msg/usr"); }, 0, ""},
      {"no notice folder", "#IDMSG\r\n1\r\n", [](const Board&) {}, 3,
       "\a\r\nPath not found\r\n  msg/usr/SYSOP.MSG: No such file or directory\r\n"},
      {"user.new a symbolic link", "", [](const Board& b) { ASSERT_EQ(symlink("elsewhere", (b / "user.new").c_str()), 0); },
       5, "\a\r\nFile access denied\r\n  user.new: a symbolic link\r\n"},
      {"the copy over the user file", "#UDOUTPUT\r\nothers\\user.dat\r\n", [](const Board&) {}, 5,
       "\a\r\nFile access denied\r\n  others/user.dat: the same file as the user file\r\n"},
      {"a notice of another's read-only", "#IDMSG\r\n1\r\n",
       [](const Board& b) {
         test::MakeDirs(b / "msg/usr");
         // Root could write to a file of mode 0444, so the refusal expected here must come from
         // looking at the permission bits and not from a failed open.
         WriteFile(b / "msg/usr/SYSOP.MSG", "x", 0444);
       },
       5, "\a\r\nFile access denied\r\n  msg/usr/SYSOP.MSG: read-only (no write permission bit)\r\n"},
  };
  for (const Case& c : cases) {
    Board dry(c.config, {UserSpec{}}), real(c.config, {UserSpec{}});
    c.prepare(dry);
    c.prepare(real);
    test::RunResult d = test::RunUprank(dry.dir, "", {"--dry-run"});
    test::RunResult r = test::RunUprank(real.dir);
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    // A dry run shows what the check finds first, and one that goes well says
    // that nothing was written.
    std::string err = d.err;
    while (err.starts_with(dry.dir.path + "uprank.cfg")) err.erase(0, err.find('\n') + 1);
    // The messages must match the real run's exactly, apart from the closing line that a
    // successful dry run adds.
    EXPECT_EQ(err, c.status == 0 ? c.err + "uprank: dry run: nothing was written\r\n" : c.err) << c.what;
    EXPECT_EQ(d.out, r.out) << c.what;
    EXPECT_FALSE(test::Exists(dry / "user.new") && !test::Exists(real / "user.new")) << c.what;
    // The first case turns the log on, so a dry run that wrote its block would be caught here.
    EXPECT_FALSE(test::Exists(dry / "uprank.log")) << c.what;
  }
}

TEST(UprankCycle, ADryRunMeetsTheLockOfARunningRun) {
  Board b(kRules, {UserSpec{}});
  test::UprankCopy(b.dir);
  // flock(1) holds the board's lock file as a running uprank does.
  test::RunResult r = test::Run({"flock", "others/uprank.lock", "./uprank", "--dry-run"}, b.dir.path);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  others/user.dat: locked by another run\r\n");
  // And holds none itself: a real run right after is not refused.
  EXPECT_EQ(test::RunUprank(b.dir, "", {"--dry-run"}).status, 0);
  // With `-n`, flock fails at once instead of waiting, so status 0 shows that the dry run before
  // it left no lock held.
  EXPECT_EQ(test::Run({"flock", "-n", "others/uprank.lock", "true"}, b.dir.path).status, 0);
}

TEST(UprankCycle, AnUnreadableUserFileIsNotFoundForPermissionDenied) {
  // The last argument is the mode of the user file: 0 leaves it there but unreadable, even to its
  // owner.
  Board b(kRules, {UserSpec{}}, std::nullopt, 0);
  test::UprankCopy(b.dir);
  std::vector<std::string> argv = {"./uprank"};
  if (geteuid() == 0) {  // root reads files of mode 000: the test runs as nobody
    ASSERT_EQ(test::Run({"chown", "-R", "65534:65534", b.dir.path}, "/").status, 0);
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./uprank"};
  }
  test::RunResult r = test::Run(argv, b.dir.path);
  EXPECT_EQ(r.status, 2);
  // The first line uses the configured backslash path; the second gives the system's reason, which
  // tells this case from a file that is missing.
  EXPECT_EQ(r.err, "\aothers\\user.dat not found.\r\n  others/user.dat: Permission denied\r\n");
}

}  // namespace

namespace {

// Four runs: with and without the log, each with and without --install. An install without
// --verbose must say nothing, unlike the verbose ones above.
TEST(UprankCycle, AGoodNightIsSilentOnStandardError) {
  for (const char* config : {"", "#LOG\r\n1\r\n"}) {
    for (bool install : {false, true}) {
      Board b(kRules + std::string(config), {UserSpec{}, UserSpec{.id = "U2", .access = 3}});
      const test::RunResult r = install ? test::RunUprank(b.dir, "", {"--install"}) : test::RunUprank(b.dir);
      EXPECT_EQ(r.status, 0) << config << install;
      EXPECT_EQ(r.err, "") << config << install;  // cron mails whatever a job prints
      // After an install the result is in the user file; without one it is in user.new. The flags
      // must be the same in both places.
      EXPECT_EQ(test::FlagWords(ReadFile(install ? b.user_file() : b / "user.new")),
                (std::vector<uint16_t>{0x0001, 0x0009}));
    }
  }
}

TEST(UprankCycle, InstallByAnAccountThatDoesNotOwnTheUserFileChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the other account's board";
  // Mode 0666 here and 0777 on the folders let any account write, so ownership is all that is left
  // to refuse the run for.
  Board b(kRules, {UserSpec{}}, std::nullopt, 0666);
  chmod(b.dir.path.c_str(), 0777);
  chmod((b / "others").c_str(), 0777);
  test::UprankCopy(b.dir);
  const test::RunResult r =
      test::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./uprank", "--install"}, b.dir.path);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, kBanner);  // refused before any user is read
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  others/user.dat: owned by another account; run as its owner\r\n"
                   "uprank: --install cut short: nothing installed; others/user.dat is as it was\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  // The mode is untouched and no uprank.restore exists, so the refusal came before the run took
  // hold of the user file.
  EXPECT_EQ(test::ModeOf(b.user_file()), 0666u);
  EXPECT_EQ(OwnerOf(b.user_file()), 0u);
  EXPECT_FALSE(test::Exists(b / "user.new"));
  EXPECT_FALSE(test::Exists(b / "others/user.bak"));
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
}

}  // namespace

namespace {

TEST(UprankCycle, InstallWithAnErrorInTheConfigurationInstallsNothing) {
  // A misspelt key: the run goes on without it, but no copy made so is put in place.
  Board b(kRules + std::string("#ACCWIET\r\n5\r\n"), {UserSpec{}, UserSpec{.id = "U2", .access = 3}});
  const test::RunResult r = test::RunUprank(b.dir, "", {"--install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, b.dir.path + "uprank.cfg:7: error: '#ACCWIET' is no key: the line is ignored; did you mean "
                                "#ACCWEIT?\r\n" + "uprank: " + b.dir.path +
                       "uprank.cfg has errors (above, as uprank --check shows them); nothing installed, user.new is "
                       "left for a look\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_FALSE(test::Exists(b / "others/user.bak"));
  // The copy is still made in full, with the flags the valid rules give, so it can be looked at
  // although it was not installed.
  EXPECT_EQ(test::FlagWords(ReadFile(b / "user.new")), (std::vector<uint16_t>{0x0001, 0x0009}));
}

}  // namespace
