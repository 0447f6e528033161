// SPDX-License-Identifier: MIT
// Every file operation of a representative run made to fail in turn, through
// the host seam: each time the right message and status, and the user and
// person files exactly as they were (bytes and mode). Faults once, faults
// that persist, full disks, and interruptions, which must change nothing; and
// on another account's board, each call that takes its identity.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/error_report.h"
#include "exporter/export_run.h"
#include "host/clean_up.h"
#include "host/process.h"
#include "tests/fault_injection.h"
#include "tests/test_support.h"
#include "updater/update_run.h"

namespace {

using test::ReadFile;
using test::WriteFile;

// Written by the last termination handler of the child: how many counted
// operations the run made.
const char* g_count_file = nullptr;
void ReportCount() {
  std::string n = std::to_string(test::CountedOperations());
  int fd = open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    if (write(fd, n.data(), n.size()) < 0) {
    }
    close(fd);
  }
}

struct SweepBoard {
  std::unique_ptr<test::Board> board;
  std::string user_file, person_file, output_file;
  std::vector<std::string> notices;  // each user's notice, in the order of the users
};

SweepBoard MakeUprankBoard() {
  test::UserSpec a, c, d;
  a.id = "SYSOP";
  a.access = 50;
  c.id = "u2";
  c.access = 5;
  c.flags = 0x0009;
  d.id = "GUEST";
  d.flags = 0x8001;
  auto b = std::make_unique<test::Board>(
      "#LOG\r\n1\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n#BDAY\r\n1\r\n#AGEFLG\r\n5\r\n#AGE\r\n20\r\n"
      "#PROFFLG\r\n4\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n10\r\n",
      std::vector<test::UserSpec>{a, c, d},
      std::vector<test::PersonSpec>{{}, {.birthday = "01/01/01"}, {}});
  test::MakeDirs(*b / "msg");
  test::MakeDirs(*b / "profile");
  WriteFile(*b / "profile/SYSOP.PRF", std::string(20, 'p'));
  WriteFile(*b / "msg/u2.msg", "old");
  WriteFile(*b / "uprank.log", "older\r\n");
  WriteFile(*b / "user.new", "an earlier run's copy", 0640);
  return {std::move(b), "others/user.dat", "others/person.dat", "user.new",
          {"msg/SYSOP.MSG", "msg/u2.msg", "msg/GUEST.MSG"}};
}

// Boards of enough users that helper threads work ahead of the run (where
// more than one processor may run): their reads and look-ups meet the faults
// too. No notices: the sweep stays a few hundred operations long.
constexpr int kThreadedUsers = 4500;

std::vector<test::UserSpec> ManyIds() {
  std::vector<test::UserSpec> users(kThreadedUsers);
  for (int i = 0; i < kThreadedUsers; ++i) {
    users[i].id = test::Numbered("U", i);
    users[i].access = static_cast<uint16_t>(i % 40);
  }
  return users;
}

SweepBoard MakeThreadedUprankBoard() {
  auto b = std::make_unique<test::Board>(
      "#LOG\r\n1\r\n#AGEFLG\r\n5\r\n#AGE\r\n20\r\n#PROFFLG\r\n4\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n"
      "#L1POINT\r\n10\r\n",
      ManyIds(), std::vector<test::PersonSpec>(kThreadedUsers));
  test::MakeDirs(*b / "profile");
  for (int i = 0; i < kThreadedUsers; i += 500) WriteFile(*b / ("profile/U" + std::to_string(i) + ".PRF"), "profile");
  WriteFile(*b / "uprank.log", "older\r\n");
  WriteFile(*b / "user.new", "an earlier run's copy", 0640);
  return {std::move(b), "others/user.dat", "others/person.dat", "user.new", {}};
}

SweepBoard MakeThreadedUsrexpBoard() {
  auto b = std::make_unique<test::Board>("", ManyIds(), std::vector<test::PersonSpec>(kThreadedUsers));
  WriteFile(*b / "user.dat", b->users, 0640);
  WriteFile(*b / "person.dat", b->persons, 0640);
  WriteFile(*b / "userlist.csv", "an earlier export", 0640);
  return {std::move(b), "user.dat", "person.dat", "userlist.csv", {}};
}

SweepBoard MakeUsrexpBoard() {
  test::UserSpec a, c;
  a.id = "SYSOP";
  c.id = "U2";
  auto b = std::make_unique<test::Board>("", std::vector<test::UserSpec>{a, c},
                                         std::vector<test::PersonSpec>{{}, {}});
  WriteFile(*b / "user.dat", b->users, 0640);
  WriteFile(*b / "person.dat", b->persons, 0640);
  WriteFile(*b / "userlist.csv", "an earlier export", 0640);
  return {std::move(b), "user.dat", "person.dat", "userlist.csv", {}};
}

// The same boards wholly another account's: root's run takes that account's
// identity before it opens anything on the board.
constexpr uid_t kNobody = 65534;

SweepBoard GiveToNobody(SweepBoard b) {
  const std::string who = std::to_string(kNobody) + ":" + std::to_string(kNobody);
  EXPECT_EQ(test::Run({"chown", "-R", "-h", who, b.board->dir.path}, "/").status, 0);
  return b;
}
SweepBoard MakeOwnedUprankBoard() { return GiveToNobody(MakeUprankBoard()); }
SweepBoard MakeOwnedUsrexpBoard() { return GiveToNobody(MakeUsrexpBoard()); }

// Every name on the board that root owns (the sweep's own count file aside).
std::string RootsNames(const SweepBoard& b) {
  return test::Run({"find", ".", "-uid", "0", "!", "-name", ".count"}, b.board->dir.path).out;
}

struct Program {
  const char* name;
  SweepBoard (*make)();
  void (*run)();
  bool writes_report;
  bool installs = false;  // the copy takes the user file's place at the end
  bool owned = false;     // the board is another account's: nothing on it may become root's
};

const Program kUprank = {"uprank", MakeUprankBoard, [] { xRunUpdater(); }, true};
void xRunUpdaterInstalling() {
  UpdateOptions options;
  options.install = true;
  options.verbose = true;
  xRunUpdater(options);
}
const Program kUprankInstall = {"uprank --install", MakeUprankBoard, xRunUpdaterInstalling, true, true};
const Program kUsrexp = {"usrexp", MakeUsrexpBoard, [] { xRunExporter(); }, false};
const Program kThreadedUprank = {"uprank with helpers", MakeThreadedUprankBoard, [] { xRunUpdater(); }, true};
const Program kThreadedUsrexp = {"usrexp with helpers", MakeThreadedUsrexpBoard, [] { xRunExporter(); }, false};
const Program kOwnedUprank = {"uprank on another account's board", MakeOwnedUprankBoard, [] { xRunUpdater(); }, true,
                              false, true};
const Program kOwnedUsrexp = {"usrexp on another account's board", MakeOwnedUsrexpBoard, [] { xRunExporter(); },
                              false, false, true};

test::RunResult RunWithFault(const Program& p, SweepBoard& b, const test::FaultPlan& plan, long long* count) {
  std::string count_file = *b.board / ".count";
  test::RunResult r = test::RunInChild(b.board->dir.path, *b.board / "uprank", [&] {
    g_count_file = count_file.c_str();
    host::AddUndo(ReportCount);
    test::ArmFault(plan);
  }, p.run);
  if (count) *count = std::atoll(ReadFile(count_file).c_str());
  return r;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a stop is allowed to say: the table's message with its number, or a
// "not found" from an open of an input that met the fault; each may name the
// file on a line of its own.
bool RightMessage(test::RunResult r, int expected) {
  // Lines on the restore record that met the fault may come first, and the
  // word that the copy was installed before the fault.
  while (r.err.rfind("The write permission of ", 0) == 0 || r.err.rfind("Left ", 0) == 0 ||
         r.err.rfind("uprank: installed ", 0) == 0) {
    size_t end = r.err.find("\r\n");
    if (end == std::string::npos) return false;
    r.err.erase(0, end + 2);
  }
  std::string message = "\a\r\n" + std::string(ErrorText(static_cast<uint8_t>(expected))) + "\r\n";
  if (r.status == expected && r.err.compare(0, message.size(), message) == 0) {
    std::string rest = r.err.substr(message.size());
    return rest.empty() || (rest.compare(0, 2, "  ") == 0 && EndsWith(rest, "\r\n"));
  }
  return r.status == 2 && r.err.front() == '\a' && r.err.find(" not found.\r\n  ") != std::string::npos &&
         EndsWith(r.err, "\r\n");
}

// After a failure the report is a prefix of the fault-free one, and it shows
// no user whose notice did not make it whole. (The copy's records go out a
// buffer at a time, so its failure may come after the lines of the users in
// that buffer, as with any buffered write.)
void ExpectReportOnlyOfFinishedUsers(const test::RunResult& r, const test::RunResult& ref, const SweepBoard& b,
                                     const std::vector<std::string>& ref_notices) {
  EXPECT_EQ(ref.out.compare(0, r.out.size(), r.out), 0) << "not a prefix: " << r.out;
  if (r.out.size() <= test::kBanner.size()) return;
  size_t lines = 0;
  for (size_t at = test::kBanner.size(); (at = r.out.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  for (size_t i = 0; i < lines && i < b.notices.size(); ++i)
    EXPECT_EQ(ReadFile(*b.board / b.notices[i]), ref_notices[i]) << b.notices[i];
}

// Runs `p` once per counted operation k with `plan` failing at k.
void Sweep(const Program& p, test::FaultPlan plan, int expected_status) {
  long long total = 0;
  test::RunResult ref;
  std::string ref_output;
  std::vector<std::string> ref_notices;
  {
    SweepBoard b = p.make();
    test::FaultPlan counting = plan;
    counting.fail_at = 0;
    ref = RunWithFault(p, b, counting, &total);
    ASSERT_EQ(ref.status, 0) << ref.err;
    ref_output = ReadFile(*b.board / (p.installs ? b.user_file : b.output_file));
    for (const std::string& n : b.notices) ref_notices.push_back(ReadFile(*b.board / n));
  }
  ASSERT_GT(total, 1);
  int failures_seen = 0;
  for (long long k = 1; k <= total; ++k) {
    SweepBoard b = p.make();
    plan.fail_at = k;
    test::RunResult r = RunWithFault(p, b, plan, nullptr);
    SCOPED_TRACE(std::string(p.name) + " operation " + std::to_string(k) + " status " +
                 std::to_string(r.status) + " err " + r.err);
    if (p.owned) {
      EXPECT_EQ(RootsNames(b), "");
    }
    // The user file is always whole: the old one, or the copy installed.
    const std::string user_bytes = ReadFile(*b.board / b.user_file);
    EXPECT_TRUE(user_bytes == b.board->users || (p.installs && user_bytes == ref_output));
    EXPECT_EQ(ReadFile(*b.board / b.person_file), b.board->persons);
    const std::string installed = "uprank: installed user.new as others/user.dat; the previous one is others/user.bak\r\n";
    if (p.installs && r.status == 0) {
      EXPECT_EQ(user_bytes, ref_output);
      EXPECT_EQ(ReadFile(*b.board / "others/user.bak"), b.board->users);
      ASSERT_GE(r.err.size(), installed.size());
      EXPECT_EQ(r.err.substr(r.err.size() - installed.size()), installed);
      r.err.resize(r.err.size() - installed.size());
    }
    if (r.status != 0 && !p.installs) {
      // No part of a new output takes its name: an export stays the earlier
      // one (or is the whole new one, when only flushing its folder failed);
      // a copy is the earlier one only when the run stopped before it held
      // the user file, else there is none (unless the fault persists into the
      // clean-up). No temporary file is left (the same).
      const std::string out_path = *b.board / b.output_file;
      const std::string out = test::Exists(out_path) ? ReadFile(out_path) : "(none)";
      if (p.writes_report) {
        EXPECT_TRUE(out == "(none)" || out == "an earlier run's copy" || (plan.sticky && out == ref_output));
      } else {
        EXPECT_TRUE(out == "an earlier export" || out == ref_output);
      }
      if (!plan.sticky) {
        EXPECT_EQ(test::Run({"sh", "-c", "ls -a | grep -c uprank-new"}, b.board->dir.path).out, "0\n");
      }
    }
    const std::string record = *b.board / "others/uprank.restore";
    if (test::ModeOf(*b.board / b.user_file) != 0640u || test::Exists(record)) {
      // Only a fault that persists can keep the mode from being put back (or,
      // once, the record from being removed): the record is there, and the
      // next run puts everything right.
      EXPECT_TRUE(test::Exists(record));
      EXPECT_TRUE(plan.sticky || test::ModeOf(*b.board / b.user_file) == 0640u);
      test::RunResult next = RunWithFault(p, b, {}, nullptr);
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_FALSE(test::Exists(record));
    }
    EXPECT_EQ(test::ModeOf(*b.board / b.user_file), 0640u);
    if (r.status == 0) {
      // A fault the run may ride out (a case lookup, a retried restore, an
      // interrupted call made again): the output whole and right, and no
      // more readable than the input.
      // Only a record that could not be read or written may be said: one
      // that could not be written leaves the user file's mode alone.
      if (!r.err.empty()) {
        EXPECT_TRUE(r.err.rfind("The write permission of others/user.dat stays as it is during the run: ", 0) == 0 ||
                    r.err.rfind("Left others/uprank.restore alone: ", 0) == 0);
        EXPECT_EQ(r.err.find("\r\n"), r.err.size() - 2);
      }
      EXPECT_EQ(ReadFile(*b.board / (p.installs ? b.user_file : b.output_file)), ref_output);
      EXPECT_EQ(test::ModeOf(*b.board / (p.installs ? b.user_file : b.output_file)), 0640u);
      if (p.writes_report) {
        EXPECT_EQ(r.out, ref.out);
      }
      continue;
    }
    ++failures_seen;
    if (getenv("SWEEP_VERBOSE")) fprintf(stderr, "%s k=%lld status=%d err=%s\n", p.name, k, r.status, r.err.c_str() + 1);
    EXPECT_TRUE(RightMessage(r, expected_status));
    if (p.writes_report) ExpectReportOnlyOfFinishedUsers(r, ref, b, ref_notices);
  }
  if (plan.error == EINTR) {
    EXPECT_EQ(failures_seen, 0) << "an interrupted call must be made again";
  } else {
    EXPECT_GT(failures_seen, 0);
  }
}

TEST(FaultSweep, UprankEveryOperationFailsInTurn) { Sweep(kUprank, {.error = EACCES}, 5); }
TEST(FaultSweep, UprankEveryOperationFailsFromThenOn) { Sweep(kUprank, {.error = EACCES, .sticky = true}, 5); }
TEST(FaultSweep, UprankEveryWriteMeetsAFullDisk) { Sweep(kUprank, {.error = ENOSPC, .writes_only = true}, 101); }
TEST(FaultSweep, UprankEveryCallInterruptedIsMadeAgain) { Sweep(kUprank, {.error = EINTR}, 0); }
TEST(FaultSweep, UprankInstallEveryOperationFailsInTurn) { Sweep(kUprankInstall, {.error = EACCES}, 5); }
TEST(FaultSweep, UprankInstallEveryWriteMeetsAFullDisk) {
  Sweep(kUprankInstall, {.error = ENOSPC, .writes_only = true}, 101);
}
TEST(FaultSweep, UsrexpEveryOperationFailsInTurn) { Sweep(kUsrexp, {.error = EACCES}, 5); }
TEST(FaultSweep, UsrexpEveryOperationFailsFromThenOn) { Sweep(kUsrexp, {.error = EACCES, .sticky = true}, 5); }
TEST(FaultSweep, UsrexpEveryWriteMeetsAFullDisk) { Sweep(kUsrexp, {.error = ENOSPC, .writes_only = true}, 101); }
TEST(FaultSweep, UsrexpEveryCallInterruptedIsMadeAgain) { Sweep(kUsrexp, {.error = EINTR}, 0); }
TEST(FaultSweep, UprankWithHelpersEveryOperationFailsInTurn) { Sweep(kThreadedUprank, {.error = EACCES}, 5); }
TEST(FaultSweep, UprankWithHelpersEveryOperationFailsFromThenOn) {
  Sweep(kThreadedUprank, {.error = EACCES, .sticky = true}, 5);
}
TEST(FaultSweep, UprankWithHelpersEveryCallInterruptedIsMadeAgain) { Sweep(kThreadedUprank, {.error = EINTR}, 0); }
TEST(FaultSweep, UsrexpWithHelpersEveryOperationFailsInTurn) { Sweep(kThreadedUsrexp, {.error = EACCES}, 5); }
// Each look-up of the account and each step of taking its identity fails in
// turn: the run either rides it out (no name for the account: no groups but
// its own) or refuses, and never goes on as root.
TEST(FaultSweep, UprankEveryIdentityCallFailsInTurn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Sweep(kOwnedUprank, {.error = EPERM, .identity_only = true}, 5);
}
TEST(FaultSweep, UprankEveryIdentityCallFailsFromThenOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Sweep(kOwnedUprank, {.error = EPERM, .sticky = true, .identity_only = true}, 5);
}
TEST(FaultSweep, UsrexpEveryIdentityCallFailsInTurn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Sweep(kOwnedUsrexp, {.error = EPERM, .identity_only = true}, 5);
}

}  // namespace
