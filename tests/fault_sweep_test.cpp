// Every file operation of a representative run made to fail in turn, through
// the host seam: each time the right message and status, and the user and
// person files exactly as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/error_report.h"
#include "exporter/export_run.h"
#include "host/os_calls.h"
#include "host/process.h"
#include "tests/test_support.h"
#include "updater/update_run.h"

namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Written by the last termination handler of the child: how many counted
// operations the run made.
const char* g_count_file = nullptr;
void ReportCount() {
  std::string n = std::to_string(host::CountedOperations());
  int fd = open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    if (write(fd, n.data(), n.size()) < 0) {
    }
    close(fd);
  }
}

struct Board {
  TempDir dir;
  std::string users, persons;
};

void MakeUprankBoard(Board& b) {
  test::MakeDirs(b.dir / "others");
  test::MakeDirs(b.dir / "msg");
  test::MakeDirs(b.dir / "profile");
  WriteFile(b.dir / "uprank.cfg",
            "#LOG\r\n1\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n#BDAY\r\n1\r\n#AGEFLG\r\n5\r\n#AGE\r\n20\r\n"
            "#PROFFLG\r\n4\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n10\r\n");
  test::UserSpec a, c, d;
  a.id = "SYSOP";
  a.access = 50;
  c.id = "u2";
  c.access = 5;
  c.flags = 0x0009;
  d.id = "GUEST";
  d.flags = 0x8001;
  b.users = test::UserFile({a, c, d});
  b.persons = test::PersonFile({{}, {.birthday = "01/01/01"}, {}});
  WriteFile(b.dir / "others/user.dat", b.users, 0640);
  WriteFile(b.dir / "others/person.dat", b.persons, 0640);
  WriteFile(b.dir / "profile/SYSOP.PRF", std::string(20, 'p'));
  WriteFile(b.dir / "msg/u2.msg", "old");
  WriteFile(b.dir / "uprank.log", "older\r\n");
}

void MakeUsrexpBoard(Board& b) {
  test::UserSpec a, c;
  a.id = "SYSOP";
  c.id = "U2";
  b.users = test::UserFile({a, c});
  b.persons = test::PersonFile({{}, {}});
  WriteFile(b.dir / "user.dat", b.users, 0640);
  WriteFile(b.dir / "person.dat", b.persons, 0640);
}

struct Program {
  const char* name;
  void (*make)(Board&);
  void (*run)();
  std::string user_file, person_file, output_file;
};

const Program kUprank = {"uprank", MakeUprankBoard, RunUpdater, "others/user.dat", "others/person.dat", "user.new"};
const Program kUsrexp = {"usrexp", MakeUsrexpBoard, RunExporter, "user.dat", "person.dat", "userlist.csv"};

test::RunResult RunWithFault(const Program& p, Board& b, const host::FaultPlan& plan, long long* count) {
  std::string count_file = b.dir / ".count";
  test::RunResult r = test::RunInChild(b.dir.path, b.dir / "uprank", [&] {
    g_count_file = count_file.c_str();
    host::exit_proc = ReportCount;
    host::ArmFault(plan);
  }, p.run);
  if (count) *count = std::atoll(ReadFile(count_file).c_str());
  return r;
}

// What a stop is allowed to say: the table's message with its number, or a
// "not found" from an existence test that met the fault.
bool RightMessage(const test::RunResult& r, int expected) {
  if (r.status == expected && r.err == "\a\r\n" + std::string(ErrorText(static_cast<uint8_t>(expected))) + "\r\n")
    return true;
  return r.status == 2 && r.err.size() > 12 && r.err.front() == '\a' &&
         r.err.compare(r.err.size() - 13, 13, " not found.\r\n") == 0;
}

void Sweep(const Program& p, bool writes_only, int error, int expected_status) {
  long long total = 0;
  {
    Board b;
    p.make(b);
    test::RunResult ref = RunWithFault(p, b, {}, &total);
    ASSERT_EQ(ref.status, 0) << ref.err;
  }
  ASSERT_GT(total, 5);
  int failures_seen = 0;
  for (long long k = 1; k <= total; ++k) {
    Board b;
    p.make(b);
    host::FaultPlan plan{.fail_at = k, .error = error, .writes_only = writes_only, .sticky = false};
    test::RunResult r = RunWithFault(p, b, plan, nullptr);
    SCOPED_TRACE(std::string(p.name) + " operation " + std::to_string(k) + " status " +
                 std::to_string(r.status) + " err " + r.err);
    EXPECT_EQ(ReadFile(b.dir / p.user_file), b.users);
    EXPECT_EQ(test::ModeOf(b.dir / p.user_file), 0640u);
    EXPECT_EQ(ReadFile(b.dir / p.person_file), b.persons);
    if (r.status == 0) {
      // A fault the run may ride out (a case lookup, a close after an
      // existence test, a retried restore): the output is whole and no more
      // readable than the input.
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(test::ModeOf(b.dir / p.output_file), 0640u);
      if (p.run == RunUpdater) {
        EXPECT_EQ(ReadFile(b.dir / p.output_file).size(), b.users.size());
      }
      continue;
    }
    ++failures_seen;
    if (getenv("SWEEP_VERBOSE")) fprintf(stderr, "%s k=%lld status=%d err=%s\n", p.name, k, r.status, r.err.c_str() + 1);
    EXPECT_TRUE(RightMessage(r, expected_status));
  }
  EXPECT_GT(failures_seen, 0);
}

TEST(FaultSweep, UprankEveryOperationFailsInTurn) { Sweep(kUprank, false, EACCES, 5); }
TEST(FaultSweep, UprankEveryWriteMeetsAFullDisk) { Sweep(kUprank, true, ENOSPC, 101); }
TEST(FaultSweep, UsrexpEveryOperationFailsInTurn) { Sweep(kUsrexp, false, EACCES, 5); }
TEST(FaultSweep, UsrexpEveryWriteMeetsAFullDisk) { Sweep(kUsrexp, true, ENOSPC, 101); }

}  // namespace
