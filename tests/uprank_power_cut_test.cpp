// SPDX-License-Identifier: MIT
// What a power cut or a signal at an exact system call leaves, on the real
// uprank: the run is stopped at the call (strace), then what a cut would
// lose there is undone by hand (a change not yet flushed), and the next night
// must find a board it puts right without a stray word: the change log
// holds the block of each installed night once and of no other, no NUL
// bytes, the user file and its backup their modes, no record and no copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

const std::string kLogRules = test::kRules + std::string("#LOG\r\n1\r\n");
const std::string kBefore = "\r\nFlag change report. [1995/03/07 09:05:01]\r\nolder lines\r\n";

// Every user changes: the block is longer than the log's buffer.
std::vector<UserSpec> ChangingUsers() {
  std::vector<UserSpec> users = test::ManyUsers();
  for (UserSpec& u : users) u.access = 5;
  return users;
}

// The log with each heading's date and time (YYYY/MM/DD HH:MM:SS) taken out.
std::string Undated(std::string log) {
  const std::string heading = "Flag change report. [";
  constexpr size_t kStamp = 19;
  for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1)) {
    const size_t from = at + heading.size();
    if (log.size() > from + kStamp && log[from + kStamp] == ']') log.erase(from, kStamp);
  }
  return log;
}

// The log after installed nights of `users` from kBefore: the first night
// logs every change, the nights after it none.
std::string LogOfNights(const std::vector<UserSpec>& users, int nights) {
  static std::map<size_t, std::string> first_blocks;
  std::string& block = first_blocks[users.size()];
  if (block.empty()) {
    Board b(kLogRules, users);
    WriteFile(b / "uprank.log", kBefore);
    EXPECT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
    block = Undated(ReadFile(b / "uprank.log").substr(kBefore.size()));
  }
  std::string log = Undated(kBefore);
  for (int n = 0; n < nights; ++n) log += n == 0 ? block : "\r\nFlag change report. []\r\n";
  return log;
}

std::string Listing(const Board& b) {
  return test::Run({"sh", "-c", "find . -name '*uprank-new*' -o -name uprank.restore -o -name user.new | sort"},
                   b.dir.path)
      .out;
}

// What every ending must leave: the modes back, no record, no copy, no
// temporary name; the log with the blocks of `installed` nights.
void ExpectPutRight(const Board& b, const std::vector<UserSpec>& users, int installed, const std::string& what) {
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << what;
  if (test::Exists(b / "others/user.bak")) {
    EXPECT_EQ(test::ModeOf(b / "others/user.bak"), 0640u) << what;
  }
  EXPECT_EQ(Listing(b), "") << what;
  const std::string log = ReadFile(b / "uprank.log");
  EXPECT_EQ(log.find('\0'), std::string::npos) << what;
  EXPECT_EQ(Undated(log), LogOfNights(users, installed)) << what;
}

// An --install night stopped by `signal` at the `when`th call of `syscall`
// (on `path` only, when given).
test::RunResult StoppedAt(const Board& b, const std::string& syscall, int when, const std::string& signal,
                          const std::string& path = "") {
  test::UprankCopy(b.dir);
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null"};
  if (!path.empty()) argv.insert(argv.end(), {"-P", path});
  argv.insert(argv.end(), {"-e", "trace=" + syscall, "-e",
                           "inject=" + syscall + ":signal=" + signal + ":when=" + std::to_string(when), "./uprank",
                           "--install"});
  return test::Run(argv, b.dir.path, {"UPRANK_THREADS=1"});
}

// What a cut takes of the log's bytes after kBefore: the first `n` (all with
// npos) read as NUL bytes, the size kept.
void LoseLogBytes(const Board& b, size_t n) {
  std::string log = ReadFile(b / "uprank.log");
  ASSERT_GT(log.size(), kBefore.size() + (n == std::string::npos ? 0 : n));
  const size_t lost = std::min(n, log.size() - kBefore.size());
  log.replace(kBefore.size(), lost, std::string(lost, '\0'));
  WriteFile(b / "uprank.log", log);
}

std::string CutLost(const Board& b) {
  return "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\nCut " + b.dir.path +
         "uprank.log back to " + std::to_string(kBefore.size()) +
         " bytes, its size before an interrupted run (bytes that never reached the disk).\r\n";
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(UprankPowerCut, TheNextNightPutsRightWhatACutAtEachStepLeaves) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  const std::vector<UserSpec> users = ChangingUsers();
  struct Case {
    const char* what;
    std::function<void(const Board&)> night;  // the night the cut ends
    std::function<void(const Board&)> lost;   // what the cut takes back
    std::function<std::string(const Board&)> next_err;
    int installed;  // nights installed, the next one included
  } cases[] = {
      {"the write bits taken, cut before their flush",
       [](const Board& b) {
         EXPECT_EQ(StoppedAt(b, "fsync", 1, "KILL", "others/user.dat").status, 128 + SIGKILL);
       },
       [](const Board& b) { ASSERT_EQ(chmod(b.user_file().c_str(), 0640), 0); },
       [](const Board&) {
         return std::string("Removed others/uprank.restore: the mode of others/user.dat was put back already.\r\n");
       },
       1},
      {"the log's size on disk, its bytes not",
       [](const Board& b) { EXPECT_EQ(StoppedAt(b, "write", 2, "KILL", "uprank.log").status, 128 + SIGKILL); },
       [](const Board& b) { LoseLogBytes(b, std::string::npos); }, CutLost, 1},
      {"the log's later bytes on disk, its first not",
       [](const Board& b) { EXPECT_EQ(StoppedAt(b, "write", 3, "KILL", "uprank.log").status, 128 + SIGKILL); },
       [](const Board& b) { LoseLogBytes(b, 4096); }, CutLost, 1},
      {"the record's removal after a whole night",
       [](const Board& b) { EXPECT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0); },
       [](const Board& b) {
         // As the night's end rewrote it: the old user file (the backup now), no log.
         const struct stat st = Stat(b / "others/user.bak");
         WriteFile(b / "others/uprank.restore",
                   "uprank restore mode=0640 device=" + std::to_string(st.st_dev) +
                       " inode=" + std::to_string(st.st_ino) + "\n",
                   0600);
       },
       [](const Board&) { return std::string(); }, 2},
  };
  for (const Case& c : cases) {
    Board b(kLogRules, users);
    WriteFile(b / "uprank.log", kBefore);
    c.night(b);
    c.lost(b);
    const test::RunResult r = test::RunUprank(b.dir, "", {"--install"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.next_err(b)) << c.what;
    ExpectPutRight(b, users, c.installed, c.what);
  }
}

// The lines of an strace of a night (-y: each descriptor with its path),
// without the process number.
std::vector<std::string> TraceOf(const Board& b, const std::vector<std::string>& inject = {}) {
  test::UprankCopy(b.dir);
  std::vector<std::string> argv = {"strace", "-qq", "-y", "-o", "trace.txt",
                                   "-e", "trace=fchmod,fsync,write,ftruncate,unlinkat"};
  argv.insert(argv.end(), inject.begin(), inject.end());
  argv.insert(argv.end(), {"./uprank", "--install"});
  test::Run(argv, b.dir.path, {"UPRANK_THREADS=1"});
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(b / "trace.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  unlink((b / "trace.txt").c_str());
  return lines;
}

// A call of the trace: its name, the path of its first argument (a
// descriptor) ending so, and more of the line when given.
struct Call {
  std::string name, path, rest = "";
  bool Matches(const std::string& line) const {
    if (!line.starts_with(name + "(")) return false;
    const size_t open = line.find('<'), close = line.find('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    return line.substr(open + 1, close - open - 1).ends_with(path) && line.find(rest) != std::string::npos;
  }
};

// Whether `lines` hold each of `calls`, in that order.
bool InOrder(const std::vector<std::string>& lines, const std::vector<Call>& calls, std::string* missing) {
  auto at = lines.begin();
  for (const Call& c : calls) {
    at = std::find_if(at, lines.end(), [&](const std::string& l) { return c.Matches(l); });
    if (at == lines.end()) {
      *missing = c.name + " " + c.path + " " + c.rest;
      return false;
    }
    ++at;
  }
  return true;
}

TEST(UprankPowerCut, EachChangeReachesTheDiskBeforeTheOneThatCountsOnIt) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  const std::string user = "/others/user.dat", log = "/uprank.log", folder = "/others";
  const std::vector<UserSpec> users = {UserSpec{.access = 5}, UserSpec{.id = "U2", .access = 5}};
  // The write bits gone for good before the log's first byte; at the end the
  // mode back for good before the record goes, and the record gone for good.
  Board whole(kLogRules, users);
  WriteFile(whole / "uprank.log", kBefore);
  const std::vector<std::string> night = TraceOf(whole);
  std::string missing, all;
  for (const std::string& l : night) all += l + "\n";
  EXPECT_TRUE(InOrder(night,
                      {{"fchmod", user, ", 0440)"}, {"fsync", user}, {"write", log}, {"fchmod", user, ", 0640)"},
                       {"fsync", user}, {"unlinkat", folder, "\"uprank.restore\""}, {"fsync", folder}},
                      &missing))
      << "no " << missing << " in order in\n" << all;
  // A night stopped at its log's flush: the block cut for good before the
  // mode comes back.
  const Call log_flush{"fsync", log};
  int flushes = 0;
  for (const std::string& l : night) {
    if (!l.starts_with("fsync(")) continue;
    ++flushes;
    if (log_flush.Matches(l)) break;
  }
  Board stopped(kLogRules, users);
  WriteFile(stopped / "uprank.log", kBefore);
  const std::vector<std::string> lines =
      TraceOf(stopped, {"-e", "inject=fsync:signal=TERM:when=" + std::to_string(flushes)});
  all.clear();
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_TRUE(InOrder(lines,
                      {{"write", log}, {"ftruncate", log}, {"fsync", log}, {"fchmod", user, ", 0640)"},
                       {"fsync", user}, {"unlinkat", folder, "\"uprank.restore\""}, {"fsync", folder}},
                      &missing))
      << "no " << missing << " in order in\n" << all;
  EXPECT_EQ(ReadFile(stopped / "uprank.log"), kBefore);
}

// How many times an unfaulted --install night of the board calls each of `calls`.
std::map<std::string, int> CallsOfANight(const std::vector<UserSpec>& users, const std::vector<std::string>& calls) {
  Board b(kLogRules, users);
  WriteFile(b / "uprank.log", kBefore);
  test::UprankCopy(b.dir);
  std::string list;
  for (const std::string& c : calls) list += (list.empty() ? "" : ",") + c;
  EXPECT_EQ(test::Run({"strace", "-f", "-qq", "-o", "trace.txt", "-e", "trace=" + list, "./uprank", "--install"},
                      b.dir.path, {"UPRANK_THREADS=1"})
                .status,
            0);
  std::map<std::string, int> counts;
  std::istringstream in(ReadFile(b / "trace.txt"));
  for (std::string line; std::getline(in, line);) {
    for (const std::string& c : calls)
      if (line.find(" " + c + "(") != std::string::npos || line.starts_with(c + "(")) ++counts[c];
  }
  return counts;
}

TEST(UprankPowerCut, SigtermAtEachCallOfAnInstallKeepsTheBlockExactlyWhenTheCopyIsInstalled) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  const std::vector<UserSpec> users = {UserSpec{.access = 5}, UserSpec{.id = "U2", .access = 5}};
  const std::vector<std::string> calls = {"openat", "close",    "newfstatat", "linkat", "renameat", "unlinkat",
                                          "fchmod", "fchown",   "fsync",      "write",  "ftruncate", "flock"};
  Board plain(kLogRules, users);
  ASSERT_EQ(test::RunUprank(plain.dir, "", {"--install"}).status, 0);
  const std::string installed_copy = ReadFile(plain.user_file());
  const std::map<std::string, int> counts = CallsOfANight(users, calls);
  ASSERT_GT(counts.at("renameat"), 1);
  for (const auto& [call, count] : counts) {
    for (int k = 1; k <= count; ++k) {
      const std::string what = "SIGTERM at " + call + " #" + std::to_string(k);
      Board b(kLogRules, users);
      WriteFile(b / "uprank.log", kBefore);
      const test::RunResult r = StoppedAt(b, call, k, "TERM");
      EXPECT_TRUE(r.status == 128 + SIGTERM || r.status == 0) << what << ": " << r.status << " " << r.err;
      const bool installed = ReadFile(b.user_file()) == installed_copy;
      EXPECT_TRUE(installed || ReadFile(b.user_file()) == b.users) << what;  // one or the other, whole
      EXPECT_TRUE(installed || r.status != 0) << what;
      ExpectPutRight(b, users, installed ? 1 : 0, what);
      // And the night after is a plain one.
      const test::RunResult next = test::RunUprank(b.dir, "", {"--install"});
      EXPECT_EQ(next.status, 0) << what;
      EXPECT_EQ(next.err, "") << what;
      ExpectPutRight(b, users, installed ? 2 : 1, what + ", the night after");
    }
  }
}

TEST(UprankPowerCut, ASignalAtTheRecordsLinkLeavesNoRecord) {
  if (!test::CanTrace()) GTEST_SKIP() << "no strace here";
  // The record is the first file the run links into place.
  for (const char* signal : {"SYS", "SEGV", "BUS", "ABRT", "TERM", "HUP"}) {
    Board b(test::kRules, {UserSpec{}});
    test::UprankCopy(b.dir);
    const test::RunResult r = test::Run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=linkat", "-e",
                                         std::string("inject=linkat:signal=") + signal + ":when=1", "./uprank"},
                                        b.dir.path);
    EXPECT_GT(r.status, 128) << signal;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << signal;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << signal;
    EXPECT_FALSE(test::Exists(b / "others/uprank.restore")) << signal;
    EXPECT_EQ(Listing(b), "") << signal;
  }
}

TEST(UprankPowerCut, ACrashSignalAtAHelpersFirstInstructionPutsTheModeBack) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor: no helpers";
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    Board b(test::kRules, test::ManyUsers());
    test::UprankCopy(b.dir);
    const std::string mark = b / "signal-sent";
    const test::RunResult r = test::Run(
        {"sh", "-c", "exec ./uprank > /dev/null"}, b.dir.path,
        {std::string("LD_PRELOAD=") + THREAD_START_SIGNAL_SHIM, "THREAD_START_SIGNAL=" + std::to_string(sig),
         "THREAD_START_MARK=" + mark, "UPRANK_THREADS=4"});  // helpers, whatever the suite's setting
    ASSERT_TRUE(test::Exists(mark)) << "no helper started";
    EXPECT_EQ(r.status, 128 + sig) << sig << ": " << r.err;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << sig;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << sig;
    EXPECT_FALSE(test::Exists(b / "others/uprank.restore")) << sig;
    EXPECT_FALSE(test::Exists(b / "user.new")) << sig;
  }
}

}  // namespace
