// SPDX-License-Identifier: MIT
// An output that fails mid-run (the copy, the change log, the report or the
// export) while helper threads work ahead of the run: a real file size limit
// met mid-file by each in turn gives the same status, message and bytes as a
// run with no helper thread (UPRANK_THREADS=1), and a write that fails once leaves
// every output a prefix of the whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/clean_up.h"
#include "host/os_calls.h"
#include "host/process.h"
#include "tests/fault_injection.h"
#include "tests/test_support.h"
#include "updater/update_run.h"

namespace {

using test::Board;
using test::ReadFile;
using test::RunResult;
using test::UserSpec;

// 20,000 users whose flags all change: every output is a few buffers long.
std::vector<UserSpec> Users() {
  std::vector<UserSpec> users(20000);
  for (size_t i = 0; i < users.size(); ++i) users[i].access = static_cast<uint16_t>(i % 500);
  return users;
}

struct Outputs {
  RunResult run;
  std::string report, log, copy;
};

std::string IfThere(const std::string& path) { return test::Exists(path) ? ReadFile(path) : "<none>"; }

// `shell` runs ./uprank (or ./usrexp) in the board, under the limit `ulimit`
// (the options of bash's ulimit), with no helper thread when `alone`.
Outputs RunLimited(const Board& b, const std::string& shell, const std::string& ulimit, bool alone) {
  for (const char* name : {"report.txt", "uprank.log", "user.new", "others/userlist.csv"})
    std::remove((b / name).c_str());
  // Each run makes its notices anew: the folder grows alike in both.
  if (test::Exists(b / "msg")) test::Run({"sh", "-c", "rm -f msg/*.MSG"}, b.dir.path);
  // One frozen time: the log's header line is the same in every run.
  const std::string pin = std::string("faketime -f '2026-12-20 12:00:00' ") + (alone ? "env UPRANK_THREADS=1 " : "");
  Outputs o;
  o.run = test::Run({"bash", "-c", "ulimit " + ulimit + "; exec " + pin + shell}, b.dir.path,
                    {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
  o.report = IfThere(b / "report.txt");
  o.log = IfThere(b / "uprank.log");
  o.copy = IfThere(b / "user.new") + IfThere(b / "others/userlist.csv");
  return o;
}

TEST(MidRunFailure, AFileSizeLimitMetMidFileEndsTheRunAsOnOneProcessor) {
  const std::string rules = "#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n250\r\n";
  struct Case {
    const char* what;
    std::string config;
    std::string shell;
    int status;
    std::string err_end;  // the log's path is the program's folder
  } cases[] = {
      {"the copy", rules, "./uprank > /dev/null", 101, "\a\r\nDisk full\r\n  user.new: File too large\r\n"},
      {"the log", rules + "#LOG\r\n1\r\n#UDOUTPUT\r\n/dev/null\r\n", "./uprank > /dev/null", 101,
       "uprank.log: File too large\r\n"},
      {"the report", rules + "#UDOUTPUT\r\n/dev/null\r\n", "./uprank > report.txt", 101,
       "\a\r\nDisk full\r\n  standard output: File too large\r\n"},
      // Not the limit: each of its writes fails while helpers work.
      {"the report on a full disk", rules + "#UDOUTPUT\r\n/dev/null\r\n", "./uprank > /dev/full", 101,
       "\a\r\nDisk full\r\n  standard output: No space left on device\r\n"},
      {"the export", rules, "./usrexp -C others", 101,
       "\a\r\nDisk full\r\n  others/userlist.csv: File too large\r\n"},
  };
  for (const Case& c : cases) {
    Board b(c.config, Users(), std::vector<test::PersonSpec>(20000));
    test::UprankCopy(b.dir);
    ASSERT_EQ(test::Run({"cp", test::UsrexpBinary(), b / "usrexp"}, "/").status, 0);
    const Outputs alone = RunLimited(b, c.shell, "-f 500", true);
    const Outputs spread = RunLimited(b, c.shell, "-f 500", false);
    EXPECT_EQ(alone.run.status, c.status) << c.what;
    EXPECT_TRUE(alone.run.err.starts_with("\a\r\nDisk full\r\n") && alone.run.err.ends_with(c.err_end))
        << c.what << ": " << alone.run.err;
    EXPECT_EQ(spread.run.status, alone.run.status) << c.what;
    EXPECT_EQ(spread.run.err, alone.run.err) << c.what;
    EXPECT_TRUE(spread.report == alone.report) << c.what;
    EXPECT_TRUE(spread.log == alone.log) << c.what;
    EXPECT_EQ(spread.copy, "<none><none>") << c.what;  // nothing half written is left
    EXPECT_EQ(alone.copy, "<none><none>") << c.what;
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Their shadow memory wants more room than a small limit leaves, and their
// reports open files of their own at moments of their choosing.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Few descriptors, or little memory, end a run with helpers exactly as one
// without: the helpers take what they need only where the limits leave the
// run its own (descriptors, stacks), and give their work back to the run
// where they cannot have it.
TEST(MidRunFailure, ResourceLimitsEndTheRunAsWithoutHelpers) {
  if (kSanitized) GTEST_SKIP() << "limits a sanitizer's own files and memory do not fit in";
  std::vector<UserSpec> users(20000);
  for (size_t i = 0; i < users.size(); ++i) {
    users[i].id = test::Numbered("U", static_cast<long long>(i));
    users[i].access = static_cast<uint16_t>(i % 500);
  }
  Board b("#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n250\r\n#LOG\r\n1\r\n#PROFFLG\r\n4\r\n#PROFSIZE\r\n1\r\n"
          "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n",
          users, std::vector<test::PersonSpec>(20000));
  test::MakeDirs(b / "msg");
  test::MakeDirs(b / "profile");
  // A profile for one user in two: a folder listed in parts, helpers for heavy work.
  for (size_t i = 0; i < users.size(); i += 2) test::WriteFile(b / ("profile/U" + std::to_string(i) + ".PRF"), "p");
  test::UprankCopy(b.dir);
  for (const char* limit : {"-n 12", "-n 16", "-n 24", "-v 40000", "-v 48000", "-v 64000"}) {
    const Outputs alone = RunLimited(b, "./uprank > report.txt", limit, true);
    const Outputs spread = RunLimited(b, "./uprank > report.txt", limit, false);
    EXPECT_EQ(spread.run.status, alone.run.status) << limit << ": " << spread.run.err;
    EXPECT_EQ(spread.run.err, alone.run.err) << limit;
    EXPECT_TRUE(spread.report == alone.report) << limit;
    EXPECT_TRUE(spread.log == alone.log) << limit;
    EXPECT_TRUE(spread.copy == alone.copy) << limit;
  }
}

// Written by the child's last handler: how many writes the run made.
const char* g_count_file = nullptr;
void ReportCount() {
  const std::string n = std::to_string(test::CountedOperations());
  const int fd = open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (write(fd, n.data(), n.size()) < 0) {
  }
  close(fd);
}

int FrozenTime(struct tm* t) {
  *t = {};
  t->tm_year = 126;
  t->tm_mon = 11;
  t->tm_mday = 20;
  t->tm_hour = 12;
  return 0;
}

test::RunResult RunFailingWrite(const Board& b, long long fail_at, long long* writes) {
  const std::string count_file = b / ".count";
  test::RunResult r = test::RunInChild(b.dir.path, b / "uprank", [&] {
    g_count_file = count_file.c_str();
    host::AddUndo(ReportCount);
    host::os.localtime = FrozenTime;  // the log's header line is the same in every run
    test::ArmFault({.fail_at = fail_at, .error = EIO, .writes_only = true});
  }, [] { xRunUpdater(); });
  if (writes) *writes = std::atoll(ReadFile(count_file).c_str());
  return r;
}

// Each write of the run fails once in turn: the report and the log keep
// exactly a prefix of what a run without the fault writes, never bytes past
// a gap.
TEST(MidRunFailure, AWriteThatFailsOnceLeavesEveryOutputAPrefix) {
  Board b("#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n250\r\n#LOG\r\n1\r\n", Users());
  long long writes = 0;
  const test::RunResult whole = RunFailingWrite(b, 0, &writes);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string log = ReadFile(b / "uprank.log");
  ASSERT_GT(writes, 12);  // several buffers of each output
  for (long long k = 1; k <= writes; ++k) {
    std::remove((b / "uprank.log").c_str());
    const test::RunResult r = RunFailingWrite(b, k, nullptr);
    EXPECT_TRUE(whole.out.starts_with(r.out)) << "the report, write " << k;
    const std::string failed_log = test::Exists(b / "uprank.log") ? ReadFile(b / "uprank.log") : "";
    EXPECT_TRUE(log.starts_with(failed_log)) << "the log, write " << k;
  }
}

}  // namespace
