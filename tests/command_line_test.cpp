// SPDX-License-Identifier: MIT
// The real programs' options: what needs no run touches nothing, a dry run
// prints what a run prints and writes nothing, --config, and the report
// shown in UTF-8 on a UTF-8 terminal (a real pseudo-terminal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/test_support.h"
#include "updater/config_location.h"

namespace {

using test::Board;
using test::kBanner;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

namespace fs = std::filesystem;

// Every file below `root`: its bytes, mode and modification time.
struct FileState {
  std::string bytes;
  mode_t mode;
  struct timespec mtime;
  // The time is compared to the nanosecond, so a file rewritten with the same bytes still counts
  // as changed. Owner and access time are left out.
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && mode == o.mode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
// The keys are full paths, so a file added or removed makes two snapshots differ, and only
// snapshots of the same root can be equal. The root folder has no entry of its own.
std::map<std::string, FileState> Snapshot(const std::string& root) {
  std::map<std::string, FileState> files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    // lstat, so that a symbolic link is recorded as itself. Folders and links get empty bytes but
    // keep their mode and time, which lets a change to a subfolder's entries show.
    lstat(e.path().c_str(), &st);
    files[e.path().string()] = {S_ISREG(st.st_mode) ? ReadFile(e.path()) : "", st.st_mode, st.st_mtim};
  }
  return files;
}

// A board with every output switched on and something to change.
const char* kBusyConfig =
    "#LOG\r\n1\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n#BDAY\r\n1\r\n#AGEFLG\r\n5\r\n#AGE\r\n20\r\n"
    "#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n10\r\n";

std::unique_ptr<Board> BusyBoard() {
  auto b = std::make_unique<Board>(kBusyConfig, std::vector<UserSpec>{UserSpec{.access = 50}, UserSpec{.id = "U2"}},
                                   std::vector<test::PersonSpec>{{}, {}});
  test::MakeDirs(*b / "msg");
  WriteFile(*b / "msg/SYSOP.MSG", "an older notice");
  WriteFile(*b / "user.new", "an older copy", 0640);
  WriteFile(*b / "uprank.log", "older runs\r\n");
  // The program's copy goes in here, before a caller takes its Snapshot, so that it belongs to the
  // state compared and does not look like something the run wrote.
  test::UprankCopy(b->dir);
  return b;
}

TEST(CommandLine, WhatNeedsNoRunTouchesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // the start of standard output
    bool usage_line;        // one line on standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: uprank [OPTION]...\n", false},
      {{"-h"}, 0, "Usage: uprank [OPTION]...\n", false},
      {{"--version"}, 0, "uprank (UPRANK.EXE) 0.7\n", false},
      {{"-V"}, 0, "uprank (UPRANK.EXE) 0.7\n", false},
      {{"--bogus"}, 64, "", true},
      {{"stray"}, 64, "", true},
      {{"-n", "stray"}, 64, "", true},
      {{"--config"}, 64, "", true},
      {{"--config="}, 64, "", true},  // an empty FILE is no file, not the default
      {{"-c", ""}, 64, "", true},
      {{"-x"}, 64, "", true},
      {{"--dry-run=1"}, 64, "", true},
      {{"--c"}, 64, "", true},  // ambiguous: --config, --check, --changed
      {{"--check", "--dry-run"}, 64, "", true},
      {{"--check", "--explain", "SYSOP"}, 64, "", true},
      {{"--install", "--dry-run"}, 64, "", true},
      {{"--install", "--explain", "SYSOP"}, 64, "", true},
  };
  for (const Case& c : cases) {
    // A fresh board for each case: a trace left by one set of options cannot hide in the next
    // case's starting state.
    auto b = BusyBoard();
    auto before = Snapshot(b->dir.path);
    test::RunResult r = test::RunUprank(b->dir, "", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    // Only the start is compared, since the version text goes on for more lines. For an empty
    // `out_start` this compares nothing with nothing, which is why the usage cases check below
    // that the whole output is empty.
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << c.args[0];
    if (c.usage_line) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.compare(0, 8, "uprank: "), 0) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(Snapshot(b->dir.path) == before) << c.args[0];
  }
}

TEST(CommandLine, TheHelpNamesEveryOptionAndTheExitStatuses) {
  auto b = BusyBoard();
  std::string help = test::RunUprank(b->dir, "", {"--help"}).out;
  // The comma in "-c," and "-n," matters: "-c" alone would be found inside "--config" even if the
  // help never showed the short form.
  for (const char* word : {"--config", "-c,", "--dry-run", "-n,", "--utf8", "--help", "--version", "uprank.cfg",
                           "user.dat", "person.dat", "user.new", "uprank.log", ".MSG", ".PRF", "Exit status", "64"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(CommandLine, UsrexpTakesHelpAndVersionOnly) {
  test::TempDir dir;
  WriteFile(dir / "user.dat", test::UserFile({{}}));
  WriteFile(dir / "person.dat", test::PersonFile({{}}));
  auto before = Snapshot(dir.path);
  test::RunResult r = test::Run({test::UsrexpBinary(), "--help"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.compare(0, 21, "Usage: usrexp [OPTION"), 0);
  EXPECT_EQ(test::Run({test::UsrexpBinary(), "-V"}, dir.path).out,
            "usrexp (USREXP.EXE) 0.7\n"
            "Copyright (C) 2026 the uprank authors.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  // The first three are options that uprank takes and usrexp must refuse; the last is a stray
  // argument.
  for (const char* bad : {"--dry-run", "-n", "--config", "x"}) {
    r = test::Run({test::UsrexpBinary(), bad}, dir.path);
    EXPECT_EQ(r.status, 64) << bad;
    EXPECT_EQ(r.err.compare(0, 8, "usrexp: "), 0) << r.err;
  }
  // The snapshot dates from before the first run, so this one comparison covers the help, the
  // version and the refused options together.
  EXPECT_TRUE(Snapshot(dir.path) == before);
}

TEST(CommandLine, TheUsageLineSaysWhatIsWrong) {
  auto b = BusyBoard();
  // The compared text is 72 characters long, so whatever follows the list of possibilities is left
  // open. "--ch" already rules out --config, which "--c" still matches; one letter more leaves
  // --check alone.
  EXPECT_EQ(test::RunUprank(b->dir, "", {"--ch"}).err.substr(0, 72),
            "uprank: option '--ch' is ambiguous; possibilities: '--check' '--changed'");
  EXPECT_EQ(test::RunUprank(b->dir, "", {"--che"}).status, 0);  // one option only: --check
  // The options are given in their short forms, yet the message is expected to name them by their
  // long ones.
  EXPECT_TRUE(test::RunUprank(b->dir, "", {"-k", "-n"})
                  .err.starts_with("uprank: '--check' looks at the configuration only, not with '--dry-run'"));
  // A folder named as the configuration is no file: said so, not "No such file".
  const test::RunResult folder = test::RunUprank(b->dir, "", {"-c", "/"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "\a/ not found.\r\n  /: a folder, not a file\r\n");
  const test::RunResult none = test::RunUprank(b->dir, "", {"--explain", "NOSUCH"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "uprank: no user has the ID NOSUCH\r\n");
}

TEST(CommandLine, ADryRunPrintsWhatARunPrintsAndWritesNoFile) {
  for (const char* option : {"--dry-run", "-n"}) {
    auto b = BusyBoard();
    auto before = Snapshot(b->dir.path);
    test::RunResult dry = test::RunUprank(b->dir, "1995-03-07 09:05:01", {option});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(Snapshot(b->dir.path) == before) << option;
    // The dry run comes first and is shown to have changed nothing, so the real run starts from
    // the same board. In the reverse order the dry run would find the new user.new and the longer
    // log. Both get the same clock time, without which the outputs could not be compared byte for
    // byte.
    test::RunResult real = test::RunUprank(b->dir, "1995-03-07 09:05:01");
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, real.err + "uprank: dry run: nothing was written\r\n");
    EXPECT_NE(ReadFile(*b / "user.new"), "an older copy");  // the real run did write
  }
}

TEST(CommandLine, ADryRunStopsWhereARunWould) {
  // #AGEFLG is what makes the person file necessary; without it, its absence would not have to
  // stop the run.
  Board b("#AGEFLG\r\n5\r\n", {UserSpec{}});  // no person file
  test::RunResult r = test::RunUprank(b.dir, "", {"-n"});
  EXPECT_EQ(r.status, 2);
  // What the check finds first, then the stop.
  EXPECT_EQ(r.err, b.dir.path + "uprank.cfg: error: the person file (needed for #BDAY or #AGEFLG) others/person.dat "
                   "(from the folder the run starts in, here " + b.dir.path.substr(0, b.dir.path.size() - 1) +
                   ") is not there\r\n\aothers\\person.dat not found.\r\n  others/person.dat: No such file or directory\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(CommandLine, ConfigReadsTheGivenFileAndKeepsTheLogBesideIt) {
  // The board's own configuration sets no #L1FLG, while the one in etc does. The flag change
  // expected below, from "O-------" to "O--O----" with position 3 counted from 0, therefore shows
  // that the given file was read and not this one.
  Board b("#ACCWEIT\r\n999\r\n", {UserSpec{.access = 50}});
  test::MakeDirs(b / "etc");
  WriteFile(b / "etc/board.cfg", "#LOG\r\n1\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n10\r\n");
  for (const char* spelling : {"--config", "-c", "--config="}) {
    std::vector<std::string> args = {spelling, "etc/board.cfg"};
    // The spelling with "=" has to be one argument, "--config=etc/board.cfg"; the other two pass
    // the file as an argument of its own.
    if (std::string(spelling).back() == '=') args = {std::string(spelling) + "etc/board.cfg"};
    test::RunResult r = test::RunUprank(b.dir, "1995-03-07 09:05:01", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + "   SYSOP Operator             50 : [O-------:--------]->[O--O----:--------]\r\n");
    EXPECT_FALSE(test::Exists(b / "uprank.log"));
  }
  // All three runs share one board, so the log holds three reports, each appended to the last.
  // Each starts again from "O-------", since the new flags are not carried into the next run.
  EXPECT_EQ(ReadFile(b / "etc/uprank.log"),
            "\r\nFlag change report. [1995/03/07 09:05:01]\r\n"
            "   SYSOP Operator             50 : [O-------:--------]->[O--O----:--------]\r\n"
            "\r\nFlag change report. [1995/03/07 09:05:01]\r\n"
            "   SYSOP Operator             50 : [O-------:--------]->[O--O----:--------]\r\n"
            "\r\nFlag change report. [1995/03/07 09:05:01]\r\n"
            "   SYSOP Operator             50 : [O-------:--------]->[O--O----:--------]\r\n");
  test::RunResult r = test::RunUprank(b.dir, "", {"-c", "etc/none.cfg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\aetc/none.cfg not found.\r\n  etc/none.cfg: No such file or directory\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(CommandLine, AFailureNamesItsFile) {
  struct Case {
    const char* what;
    std::string config;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the board
    // as its argument and puts an obstacle where one output should go.
    void (*prepare)(const Board&);
    std::string err;
  } cases[] = {
      {"the log", "#LOG\r\n1\r\n", [](const Board& b) { test::MakeDirs(b / "uprank.log"); },
       "\a\r\nFile access denied\r\n  @uprank.log: Is a directory\r\n"},
      {"a notice", "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", [](const Board& b) { test::MakeDirs(b / "msg/SYSOP.MSG"); },
       "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: Is a directory\r\n"},
      {"user.new", "", [](const Board& b) { WriteFile(b / "user.new", "", 0444); },
       "\a\r\nFile access denied\r\n  user.new: read-only (no write permission bit)\r\n"},
  };
  for (const Case& c : cases) {
    Board b(c.config, {UserSpec{}});
    // Made for every case and before `prepare`, so that the notice fails because of what stands
    // under its own name and not for want of its folder.
    test::MakeDirs(b / "msg");
    c.prepare(b);
    test::RunResult r = test::RunUprank(b.dir);
    std::string err = c.err;
    // "@" stands for the board's folder, whose path is known only once the board exists. Only the
    // log's message needs it, as the other two name their files relative to that folder.
    if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, b.dir.path);
    EXPECT_EQ(r.status, 5) << c.what;
    EXPECT_EQ(r.err, err) << c.what;
  }
}

// Runs uprank in `dir` on a new pseudo-terminal under `lang`; what it printed.
test::RunResult RunOnTerminal(const test::TempDir& dir, const std::string& lang) {
  std::string copy = test::UprankCopy(dir);
  int master = -1;
  // The child's standard input, output and error are all the new terminal, so error messages would
  // arrive mixed into `out`, and `err` stays empty.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    setenv("LANG", lang.c_str(), 1);
    // LC_ALL and LC_CTYPE both take precedence over LANG, so a value inherited from the tester's
    // environment would defeat `lang`.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child at once, so that it does not go on as a
    // second copy of the test program.
    _exit(127);
  }
  test::RunResult r;
  char buf[4096];
  // The output is read to its end before waitpid: a child that fills the terminal's buffer blocks
  // until somebody reads, and waiting for it first could hang both.
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 keeps it from passing for a successful run.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The terminal turns "\n" into "\r\n"; undo that to see the program's bytes.
std::string FromTerminal(std::string s) {
  // A line end "\r\n" from the program arrives as "\r\r\n", and only that form is turned back.
  // Each replacement makes the string one byte shorter, so the loop ends. A bare "\n" from the
  // program would stay "\r\n" here.
  for (size_t at; (at = s.find("\r\r\n")) != std::string::npos;) s.replace(at, 3, "\r\n");
  return s;
}

TEST(CommandLine, OnAUtf8TerminalTheReportIsUtf8AndEverywhereElseShiftJis) {
  // 山田 in Shift-JIS, a lone lead byte, and the half-width kana ｱ.
  Board b("", {UserSpec{.handle = "\x8E\x52\x93\x63"}, UserSpec{.id = "B", .handle = "ab\x81"},
               UserSpec{.id = "C", .handle = "\xB1"}});
  // `width` is the handle's length in Shift-JIS bytes and is passed for the UTF-8 form as well, so
  // the padding is the same in both. The first handle counts 4 and gets 12 spaces, though its
  // UTF-8 form has 6 bytes. The ID is set to the right in 8 columns: "SYSOP" gets 3 spaces before
  // it. A longer ID or a width over 16 would make the subtraction wrap round.
  auto line = [](const char* id, std::string handle, size_t width) {
    std::string l = std::string(8 - std::string(id).size(), ' ') + id + " " + handle;
    return l + std::string(16 - width, ' ') + "      0 : [O-------:--------]->[O-------:--------]\r\n";
  };
  const std::string sjis =
      kBanner + line("SYSOP", "\x8E\x52\x93\x63", 4) + line("B", "ab\x81", 3) + line("C", "\xB1", 1);
  // The lone lead byte 0x81 becomes U+FFFD, and all 13 padding spaces after it are still expected:
  // it must not swallow the first of them as its second byte. 0xB1 is no lead byte and converts by
  // itself.
  const std::string utf8 = kBanner + line("SYSOP", "\xE5\xB1\xB1\xE7\x94\xB0", 4) + line("B", "ab\xEF\xBF\xBD", 3) +
                           line("C", "\xEF\xBD\xB1", 1);
  // The machine needs the C.UTF-8 locale: where setlocale does not know it, LocaleIsUtf8 answers
  // false and the report stays Shift-JIS.
  test::RunResult tty = RunOnTerminal(b.dir, "C.UTF-8");
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(FromTerminal(tty.out), utf8);
  // Another character set on the terminal, or a pipe: the bytes as they are.
  EXPECT_EQ(FromTerminal(RunOnTerminal(b.dir, "C").out), sjis);
  EXPECT_EQ(test::RunUprank(b.dir).out, sjis);
  // --utf8 gives the converted report although the output is no terminal.
  EXPECT_EQ(test::RunUprank(b.dir, "", {"--utf8"}).out, utf8);
  // Files stay Shift-JIS whatever the terminal.
  EXPECT_EQ(ReadFile(b / "user.new"), b.users);
}

}  // namespace

namespace {

// Run in a child process and never returns. It writes straight to descriptor 1 and leaves by
// _exit, so neither buffered output nor exit handlers taken over from the test program come into
// play.
void PrintSystemConfig() {
  const std::string path = SystemConfig() + "\n";
  if (write(1, path.data(), path.size()) < 0) _exit(2);
  _exit(0);
}

TEST(CommandLine, TheInstallationsConfigurationFollowsTheProgramsFolder) {
  test::TempDir dir;
  // The /usr prefix keeps its configuration in /etc; any other beside its bin.
  struct Case {
    const char* program;
    const char* config;
  } cases[] = {{"/usr/bin/uprank", "/etc/uprank.cfg"},
               {"/usr/local/bin/uprank", "/usr/local/etc/uprank.cfg"},
               {"/opt/uprank/bin/uprank", "/opt/uprank/etc/uprank.cfg"}};
  // The expected paths hold only for a build whose configuration folder is "../etc" seen from the
  // program's: /usr/local/bin leads to /usr/local/etc. By that rule alone /usr/bin would give
  // /usr/etc, so the first case checks the exception.
  if (std::string(UPRANK_SYSCONF_FROM_BIN) != "../etc") GTEST_SKIP() << "built for another layout";
  for (const Case& c : cases)
    EXPECT_EQ(test::RunInChild(dir.path, c.program, nullptr, PrintSystemConfig).out, std::string(c.config) + "\n");
}

}  // namespace

namespace {

TEST(CommandLine, AMessageThatCannotBeWrittenIsNoSuccess) {
  // The dry run's last line and the summary go to a full disk: the run that
  // would end with 0 ends with the failure's number (nothing can say so).
  for (const char* option : {"--dry-run", "--summary"}) {
    auto b = BusyBoard();
    test::UprankCopy(b->dir);
    // The shell is there for the redirection. Every write to /dev/full fails with ENOSPC, and only
    // standard error goes there, so the report itself can still be written and the status comes
    // from the lost message.
    const test::RunResult r = test::Run({"sh", "-c", std::string("./uprank ") + option + " 2>/dev/full"}, b->dir.path);
    EXPECT_EQ(r.status, 101) << option;
  }
}

}  // namespace
