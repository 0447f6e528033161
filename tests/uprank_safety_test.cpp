// SPDX-License-Identifier: MIT
// The real uprank in the hands of a Linux operator: pipes closed early,
// signals, a second run at the same time, SIGKILL, closed descriptors, links,
// FIFOs, full disks and read-only media. Afterwards the user file always has
// its bytes and mode, and a status-0 run always left a whole, right copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::kBanner;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

using test::kRules;

using test::ManyUsers;
using test::BlockedRun;

// Starts uprank in the board; `close_reader` closes the pipe's read end at
// once (the report meets SIGPIPE). Returns once the user file has lost its
// write bits (the run holds it), unless `wait_for_hold` is false.
BlockedRun Start(const Board& b, bool close_reader = false, bool wait_for_hold = true,
                 const std::string& shell_prefix = "") {
  // The command below runs ./uprank by that name, so the program has to lie in the board's folder
  // before the shell starts.
  test::UprankCopy(b.dir);
  // With exec the shell turns into uprank and keeps its process id. A signal sent to run.pid
  // therefore reaches uprank itself, while shell_prefix can still set a trap or a variable first.
  BlockedRun run = test::StartBlocked(b.dir.path, shell_prefix + " exec ./uprank", close_reader);
  if (wait_for_hold) {
    // 0440 is the board's 0640 without its write bits (0640 & ~0222). Once it shows, there is a
    // mode to put back, so a signal sent after this point tests the way back. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(test::WaitUntil([&] { return test::ModeOf(b.user_file()) == 0440u; }));
  }
  return run;
}

// The state to which the user file must come back however the run ended: same bytes, mode 0640,
// and no restore record beside it. A record left behind would make the next run act on it.
void ExpectUserFileIntact(const Board& b) {
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
}

// Wait gives 128 plus the signal's number, so SIGTERM, 15, is expected as 143. It gives the same
// sum for a run the kernel killed, as the SIGKILL test shows, so the proof that the run tidied up
// lies in the file checks.
TEST(UprankSafety, EverySignalThatEndsTheRunPutsTheModeBackAndLeavesNoCopy) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                  SIGPROF, SIGPOLL}) {
    Board b(kRules, ManyUsers());
    // With an older copy in place, the check below shows that a stopped run leaves neither its own
    // half-made copy nor the earlier one, which a script could take for tonight's.
    WriteFile(b / "user.new", "an earlier copy", 0640);
    BlockedRun run = Start(b);
    kill(run.pid, sig);
    EXPECT_EQ(run.Wait(), 128 + sig) << sig;
    ExpectUserFileIntact(b);
    EXPECT_FALSE(test::Exists(b / "user.new")) << sig;
    // ls -a lists hidden names too, so a leftover working file is seen even if its name starts
    // with a dot. grep -c prints 0 when nothing matches but then exits with 1, which is why the
    // output is compared and not the status.
    EXPECT_EQ(test::Run({"sh", "-c", "ls -a | grep -c uprank-new"}, b.dir.path).out, "0\n") << sig;
  }
}

// Here the mode must be put back and the process must still die by the signal, so that its parent
// sees a crash and not an ordinary exit.
TEST(UprankSafety, ACrashSignalPutsTheModeBackAndEndsByThatSignal) {
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    Board b(kRules, ManyUsers());
    BlockedRun run = Start(b);
    kill(run.pid, sig);
    int status = 0;
    // Wait would fold an exit with 128 + sig and a death by sig into one number, so the raw status
    // is collected here. The loop calls waitpid again when it is interrupted.
    while (waitpid(run.pid, &status, 0) < 0) {
    }
    // Since Wait is not called for this run, the read end of its pipe is closed by hand; a
    // negative number means there is none to close.
    if (run.out >= 0) close(run.out);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    ExpectUserFileIntact(b);
  }
}

TEST(UprankSafety, AReportPipeClosedEarlyEndsWith141AndPutsTheModeBack) {
  Board b(kRules, ManyUsers());
  // There is no waiting for 0440 here: with the reader gone the run may take the write bits and
  // give them back between two looks at the mode.
  BlockedRun run = Start(b, /*close_reader=*/true, /*wait_for_hold=*/false);
  // SIGPIPE is 13, hence the 141 in the test's name.
  EXPECT_EQ(run.Wait(), 128 + SIGPIPE);
  ExpectUserFileIntact(b);
  // The next run is not locked out: its copy is whole and rewritable.
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(b / "user.new").size(), b.users.size());
  EXPECT_EQ(test::ModeOf(b / "user.new"), 0640u);
}

TEST(UprankSafety, ASignalIgnoredAtTheStartStaysIgnored) {
  Board b(kRules, ManyUsers());
  // An ignored signal stays ignored across exec, so uprank starts with SIGHUP ignored, as it does
  // under nohup. Installing a handler regardless would end the run at the kill below.
  BlockedRun run = Start(b, false, true, "trap '' HUP;");
  kill(run.pid, SIGHUP);
  // The run is stuck writing its report into a full pipe. Reading the pipe empty lets it finish;
  // calling Wait first would wait for a run that cannot go on.
  run.Drain();
  EXPECT_EQ(run.Wait(), 0);
  ExpectUserFileIntact(b);
  EXPECT_EQ(ReadFile(b / "user.new").size(), b.users.size());
}

TEST(UprankSafety, ASecondRunAtTheSameTimeStopsAtOnceAndChangesNothing) {
  Board b(kRules + std::string("#LOG\r\n1\r\n"), ManyUsers());
  // An earlier entry lets the checks below show that the log is added to and not begun afresh.
  WriteFile(b / "uprank.log", "older runs\r\n");
  BlockedRun first = Start(b);
  // The first run is still blocked and holds its lock, so this one has to come back by itself; if
  // it waited for the lock, the test would hang here.
  test::RunResult second = test::RunUprank(b.dir);
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.err, "\a\r\nFile access denied\r\n  others/user.dat: locked by another run\r\n");
  // The banner comes out before the lock is tried; nothing of the report follows it.
  EXPECT_EQ(second.out, kBanner);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0440u);  // still the first run's
  first.Drain();
  EXPECT_EQ(first.Wait(), 0);
  ExpectUserFileIntact(b);
  const std::string log = ReadFile(b / "uprank.log");
  EXPECT_EQ(log.find("Flag change report"), log.rfind("Flag change report"));  // no heading of its own
  // The 12 bytes are the 10 of "older runs" and the CR LF.
  EXPECT_EQ(log.compare(0, 12, "older runs\r\n"), 0);
  const std::string copy = ReadFile(b / "user.new");
  // A lone run makes exactly the same copy.
  ASSERT_EQ(test::RunUprank(b.dir).status, 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two large binary files.
  EXPECT_TRUE(ReadFile(b / "user.new") == copy);
  EXPECT_EQ(copy.size(), b.users.size());
}

TEST(UprankSafety, ANoticeFolderAnotherRunWritesInStopsTheRunBeforeAnyNotice) {
  // Two users are due a notice, SYSOP.MSG for the default one and U2.MSG, which is there already.
  // Both names are checked afterwards, so a run that wrote just one before it stopped would be
  // caught.
  Board b("#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", {UserSpec{}, UserSpec{.id = "U2"}});
  test::MakeDirs(b / "msg");
  WriteFile(b / "msg/U2.MSG", "the other run's notice");
  test::UprankCopy(b.dir);
  // flock(1) holds the folder's lock file, as another run writing notices there does.
  test::RunResult r = test::Run({"flock", "msg/uprank.lock", "./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: locked by another run\r\n");
  EXPECT_FALSE(test::Exists(b / "msg/SYSOP.MSG"));
  EXPECT_EQ(ReadFile(b / "msg/U2.MSG"), "the other run's notice");
  ExpectUserFileIntact(b);
}

TEST(UprankSafety, AfterSigkillTheNextRunPutsTheModeBackAndSaysSo) {
  Board b(kRules, ManyUsers());
  BlockedRun run = Start(b);
  // The record is on disk while the write bits are off. It is what outlives SIGKILL and tells the
  // next run which mode to put back.
  EXPECT_TRUE(test::Exists(b / "others/uprank.restore"));
  kill(run.pid, SIGKILL);
  EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0440u);  // nothing could catch that
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\n");
  ExpectUserFileIntact(b);
  EXPECT_EQ(test::ModeOf(b / "user.new"), 0640u);  // from the mode put back, not the read-only one
}

TEST(UprankSafety, ARestoreRecordOfAnotherFileIsRemovedAndIgnored) {
  Board b(kRules, {UserSpec{}});
  // The record is well formed, but device 1 and inode 2 are not the user file's. If the identity
  // were not compared, the file would end up with mode 0777.
  WriteFile(b / "others/uprank.restore", "uprank restore mode=0777 device=1 inode=2\n");
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Removed others/uprank.restore: a record of another file.\r\n");
  ExpectUserFileIntact(b);
}

TEST(UprankSafety, ClosedStandardDescriptorsNeverBecomeFilesOfTheRun) {
  Board b(kRules, {UserSpec{}, UserSpec{.access = 3}});
  std::string copy = test::UprankCopy(b.dir);
  // The shell closes descriptors 0 and 1 before the exec. A new open takes the lowest free number,
  // so without care the user file or its copy could become descriptor 1 and receive the report.
  test::RunResult r = test::Run({"sh", "-c", "exec ./uprank <&- >&-"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::FlagWords(ReadFile(b / "user.new")), (std::vector<uint16_t>{0x0001, 0x0009}));
  ExpectUserFileIntact(b);
}

// Each case makes two names of the run lead to one file, or an output lead out of the board. The
// run must stop with 5 and leave the outside file, the person file and the user file as they were.
TEST(UprankSafety, NoOutputIsWrittenThroughALinkOrOverAnotherFileOfTheRun) {
  struct Case {
    const char* what;
    std::string config;
    std::string shell;  // how the run is started in the board
    void (*prepare)(const Board&);
    std::string err;
    int status;
  } cases[] = {
      {"a notice that is a symbolic link", "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", "./uprank",
       [](const Board& b) { ASSERT_EQ(symlink((b / "outside").c_str(), (b / "msg/SYSOP.MSG").c_str()), 0); },
       "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: a symbolic link\r\n", 5},
      {"a notice linked to user.new", "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", "./uprank",
       [](const Board& b) {
         // A hard link needs a file to point to, so an empty user.new is made first. The two names
         // then share one inode, which a comparison of paths would not show.
         WriteFile(b / "user.new", "");
         ASSERT_EQ(link((b / "user.new").c_str(), (b / "msg/SYSOP.MSG").c_str()), 0);
       },
       "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: the same file as user.new\r\n", 5},
      {"the log linked to user.new", "#LOG\r\n1\r\n", "./uprank",
       [](const Board& b) {
         WriteFile(b / "user.new", "");
         ASSERT_EQ(link((b / "user.new").c_str(), (b / "uprank.log").c_str()), 0);
       },
       // An existing log is opened before the copy is made.
       "\a\r\nFile access denied\r\n  user.new: the same file as @uprank.log\r\n", 5},
      {"the log a symbolic link", "#LOG\r\n1\r\n", "./uprank",
       [](const Board& b) { ASSERT_EQ(symlink((b / "outside").c_str(), (b / "uprank.log").c_str()), 0); },
       "", 5},
      {"user.new a symbolic link", "", "./uprank",
       [](const Board& b) { ASSERT_EQ(symlink((b / "outside").c_str(), (b / "user.new").c_str()), 0); },
       "\a\r\nFile access denied\r\n  user.new: a symbolic link\r\n", 5},
      {"the report sent into user.new", "", "./uprank > user.new", [](const Board&) {},
       "\a\r\nFile access denied\r\n  user.new: the same file as standard output\r\n", 5},
      {"the report appended to the user file", "", "./uprank >> others/user.dat", [](const Board&) {},
       "\a\r\nFile access denied\r\n  others/user.dat: the same file as standard output\r\n", 5},
      {"the messages appended to the user file", "", "./uprank 2>> others/user.dat", [](const Board&) {}, "", 5},
      {"the report appended to the person file", "", "./uprank >> others/person.dat", [](const Board&) {},
       "\a\r\nFile access denied\r\n  others/person.dat: the same file as standard output\r\n", 5},
  };
  for (const Case& c : cases) {
    Board b(c.config, {UserSpec{}}, std::vector<test::PersonSpec>{{}});
    test::MakeDirs(b / "msg");
    WriteFile(b / "outside", "outside data");
    c.prepare(b);
    test::UprankCopy(b.dir);
    // The shell carries out the redirections before uprank starts, so the run finds the file
    // already open as its standard output or error.
    test::RunResult r = test::Run({"sh", "-c", "exec " + c.shell}, b.dir.path);
    EXPECT_EQ(r.status, c.status) << c.what;
    // An empty text means the message is not compared. In the 2>> case it could not reach r.err,
    // as standard error is the user file; the byte check below shows that no message landed there.
    if (!c.err.empty()) {
      std::string err = c.err;
      // The log is reported with its full path, which differs for each board, so "@" stands for
      // the board's folder. No slash is added, so the folder's path has to end in one.
      if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, b.dir.path);
      EXPECT_EQ(r.err, err) << c.what;
    }
    EXPECT_EQ(ReadFile(b / "outside"), "outside data") << c.what;
    EXPECT_EQ(ReadFile(b / "others/person.dat"), b.persons) << c.what;
    ExpectUserFileIntact(b);
  }
}

// Opening a FIFO in the ordinary way waits for a partner at the other end. Inputs end as not found
// with 2, outputs as access denied with 5.
TEST(UprankSafety, NoRunWaitsOnAFifo) {
  struct Case {
    const char* what;
    const char* fifo;
    std::string config;
    int status;
  } cases[] = {
      {"the configuration", "uprank.cfg", "", 2},
      {"the user file", "others/user.dat", "", 2},
      {"the person file", "others/person.dat", "#AGEFLG\r\n3\r\n", 2},
      {"a notice", "msg/SYSOP.MSG", "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", 5},
      {"user.new", "user.new", "", 5},
  };
  for (const Case& c : cases) {
    Board b(c.config, {UserSpec{}});
    test::MakeDirs(b / "msg");
    // mkfifo fails on a name that exists, so the board's own file goes first. Some of the names
    // are not there yet, which is why the result is not checked.
    unlink((b / c.fifo).c_str());
    ASSERT_EQ(mkfifo((b / c.fifo).c_str(), 0644), 0);
    test::UprankCopy(b.dir);
    // A run that hangs is ended after 20 seconds, and timeout then reports 124, which matches no
    // expected status.
    test::RunResult r = test::Run({"timeout", "20", "./uprank"}, b.dir.path);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
  }
}

TEST(UprankSafety, AFailedReportIsNoSuccessAndLeavesNoCopy) {
  Board b(kRules + std::string("#LOG\r\n1\r\n"), {UserSpec{}, UserSpec{.access = 3}});
  test::UprankCopy(b.dir);
  // Every write to /dev/full fails with ENOSPC, so the report fails while the disk that holds the
  // copy still has room.
  test::RunResult r = test::Run({"sh", "-c", "exec ./uprank > /dev/full"}, b.dir.path);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "\a\r\nDisk full\r\n  standard output: No space left on device\r\n");
  EXPECT_FALSE(test::Exists(b / "user.new"));  // nothing for a script that skips the status to install
  // Nor a block in the log of a night that did not complete.
  EXPECT_EQ(ReadFile(b / "uprank.log"), "");
  ExpectUserFileIntact(b);
}

TEST(UprankSafety, AWriteOverTheFileSizeLimitIsADiskFull) {
  Board b(kRules, std::vector<UserSpec>(100));
  test::UprankCopy(b.dir);
  // In sh, ulimit -f counts blocks of 512 bytes, so a file may grow to 2048 bytes, less than the
  // copy of 100 users needs. SIGXFSZ would end the process by default; the message below comes
  // from the write's own error, so the signal must not end the run.
  test::RunResult r = test::Run({"sh", "-c", "ulimit -f 4; exec ./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "\a\r\nDisk full\r\n  user.new: File too large\r\n");
  ExpectUserFileIntact(b);
}

TEST(UprankSafety, ModesAreChangedOnTheOpenFileNeverThroughAPath) {
  Board b(kRules, ManyUsers());
  WriteFile(b / "other.dat", "another file", 0600);
  BlockedRun run = Start(b);
  // The user file is swapped for a link to another file during the run.
  ASSERT_EQ(rename(b.user_file().c_str(), (b / "others/moved.dat").c_str()), 0);
  // The open descriptor still belongs to the renamed file, while the old path now leads to
  // other.dat. A mode put back by path would turn that file's 0600 into 0640.
  ASSERT_EQ(symlink((b / "other.dat").c_str(), b.user_file().c_str()), 0);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  EXPECT_EQ(test::ModeOf(b / "others/moved.dat"), 0640u);
  EXPECT_EQ(test::ModeOf(b / "other.dat"), 0600u);
}

TEST(UprankSafety, WithoutARestoreRecordTheRunGoesOn) {
  // The user file on read-only media: no record, no mode change, no failure.
  Board b(kRules + std::string("#UDDIR\r\nro\r\n"), {UserSpec{}, UserSpec{.access = 3}});
  test::MakeDirs(b / "data");
  // The file is written under data, but the configuration names ro: the run meets the same folder
  // there through the read-only mount.
  WriteFile(b / "data/user.dat", b.users, 0640);
  test::UprankCopy(b.dir);
  test::RunResult r;
  // Where the system does not permit such mounts the test is skipped, since the run has then shown
  // nothing.
  if (!test::RunOnReadOnlyMount(b.dir, "./uprank", &r, "data")) GTEST_SKIP() << "no private read-only mounts here";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::FlagWords(ReadFile(b / "user.new")), (std::vector<uint16_t>{0x0001, 0x0009}));
  EXPECT_FALSE(test::Exists(b / "data/uprank.restore"));
}

TEST(UprankSafety, OutputOnAReadOnlyFileSystemIsWriteProtected) {
  Board b("#UDOUTPUT\r\nro\\user.new\r\n", {UserSpec{}});
  test::UprankCopy(b.dir);
  test::RunResult r;
  if (!test::RunOnReadOnlyMount(b.dir, "./uprank", &r)) GTEST_SKIP() << "no user namespaces here";
  // A read-only file system has a status of its own, apart from 5 for a denied file and 101 for a
  // full disk.
  EXPECT_EQ(r.status, 150);
  EXPECT_EQ(r.err, "\a\r\nDisk is write-protected\r\n  ro/user.new: Read-only file system\r\n");
  ExpectUserFileIntact(b);
}

}  // namespace
