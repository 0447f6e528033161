// SPDX-License-Identifier: MIT
// Boards large enough for the look-ahead helpers: every output is the same
// as a run with no helper thread (UPRANK_THREADS=1), whatever the rules, the options
// and the person file (one too short ends the run where it ends without
// helpers), and whatever the profiles are (letter cases, links, folders,
// sizes either side of #PROFSIZE); a present profile costs one look-up and
// an absent one none, and a look-up that fails ends the run as it does
// without helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::RunResult;
using test::UserSpec;
using test::WriteFile;
using test::CanTrace;

constexpr int kUsers = 5000;  // more than the helpers' threshold
const std::string kConfig = "#PROFFLG\r\n4\r\n#PROFSIZE\r\n10\r\n#LOG\r\n1\r\n";
const std::string kFrozen = "2026-12-20 12:00:00";

std::string Id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, i < 10000 ? "U%04d" : "U%07d", i);
  return id;
}

// Users with flags 0x11 (bit 4, the profile rule's, set), one with flags 0
// and one excluded; the profiles of the header comment.
struct ProfileBoard {
  Board board;
  int with_profile = 0;  // users with at least one profile entry
  explicit ProfileBoard(int users = kUsers) : board(kConfig, Users(users)) {
    test::MakeDirs(board / "profile");
    const std::string p = board / "profile/";
    for (int i = 0; i < users; ++i) {
      const std::string id = Id(i);
      std::string lower = id;
      lower[0] = 'u';
      bool any = false;
      if (i % 7 == 0) WriteFile(p + id + ".PRF", std::string(20, 'c')), any = true;
      if (i % 11 == 0) WriteFile(p + lower + ".prf", std::string(5, 's')), any = true;
      if (i % 13 == 0) WriteFile(p + id + ".prf", std::string(12, 'm')), any = true;
      with_profile += any;
    }
    // Two variants: the mixed one comes first in byte order.
    WriteFile(p + "U0100.Prf", std::string(12, 'm'));
    WriteFile(p + "u0100.prf", std::string(3, 's'));
    test::MakeDirs(p + "U0200.PRF");
    WriteFile(board / "target300", std::string(5, 't'));
    EXPECT_EQ(symlink("../target300", (p + "U0300.PRF").c_str()), 0);
    EXPECT_EQ(symlink("nothing", (p + "U0302.PRF").c_str()), 0);
    with_profile += 4;
  }
  static std::vector<UserSpec> Users(int count) {
    std::vector<UserSpec> users(count);
    for (int i = 0; i < count; ++i) {
      users[i].id = Id(i);
      users[i].flags = 0x11;
    }
    users[700].flags = 0;
    users[1400].flags = 0x8011;
    return users;
  }
};

struct Outputs {
  RunResult run;
  std::string copy, log, notices;
};

// The notices folder's names and bytes, in name order.
std::string Notices(const Board& b) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(b / "msg/usr", ec))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  std::string all;
  for (const auto& [name, bytes] : files) all += name + "\n" + bytes;
  return all;
}

// A run under faketime, with no helper thread when `alone` (no helpers then).
Outputs RunOn(const Board& b, bool alone, const std::vector<std::string>& prefix = {},
              const std::vector<std::string>& args = {}) {
  std::remove((b / "uprank.log").c_str());
  std::filesystem::remove_all(b / "msg/usr");
  test::MakeDirs(b / "msg/usr");
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {"faketime", "-f", kFrozen});
  if (alone) argv.insert(argv.end(), {"env", "UPRANK_THREADS=1"});
  argv.push_back("./uprank");
  argv.insert(argv.end(), args.begin(), args.end());
  Outputs o;
  o.run = test::Run(argv, b.dir.path, {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
  o.copy = test::Exists(b / "user.new") ? ReadFile(b / "user.new") : "";
  o.log = test::Exists(b / "uprank.log") ? ReadFile(b / "uprank.log") : "";
  o.notices = Notices(b);
  return o;
}

// Runs the board with no helper thread, then with the helpers: every output the
// same. Returns the second run's.
Outputs SameAsAlone(const Board& b, const std::vector<std::string>& prefix = {},
                    const std::vector<std::string>& args = {}) {
  test::UprankCopy(b.dir);
  const Outputs alone = RunOn(b, true, prefix, args);
  const Outputs spread = RunOn(b, false, prefix, args);
  EXPECT_EQ(spread.run.status, alone.run.status);
  EXPECT_EQ(spread.run.err, alone.run.err);
  EXPECT_TRUE(spread.run.out == alone.run.out);
  EXPECT_TRUE(spread.copy == alone.copy);
  EXPECT_TRUE(spread.log == alone.log);
  EXPECT_TRUE(spread.notices == alone.notices);
  return spread;
}

TEST(UprankLookahead, OutputsAreThoseOfARunOnOneProcessor) {
  ProfileBoard pb;
  const Board& b = pb.board;
  const Outputs spread = SameAsAlone(b);
  ASSERT_EQ(spread.run.status, 0) << spread.run.err;

  // And the answers are the rule's.
  const std::vector<uint16_t> flags = test::FlagWords(spread.copy);
  ASSERT_EQ(flags.size(), size_t{kUsers});
  struct Expect {
    int user;
    uint16_t flags;
    const char* why;
  } expect[] = {
      {1, 0x01, "no profile"},
      {7, 0x11, "U0007.PRF, 20 bytes"},
      {11, 0x01, "u0011.prf, 5 bytes"},
      {13, 0x11, "U0013.prf, 12 bytes"},
      {77, 0x11, "U0077.PRF as asked, before u0077.prf"},
      {100, 0x11, "U0100.Prf before u0100.prf"},
      {143, 0x11, "U0143.prf before u0143.prf"},
      {200, 0x01, "a folder: size 0"},
      {300, 0x01, "a link (12 bytes) to 5 bytes"},
      {302, 0x01, "a link to nothing"},
      {700, 0x00, "flags 0: left alone"},
      {1400, 0x8011, "excluded: left alone"},
      {4998, 0x11, "the last chunk"},
  };
  for (const Expect& e : expect) EXPECT_EQ(flags[e.user], e.flags) << e.why;
}

// Users whose counts and birthdays vary, so that every rule both sets and
// clears its bit; the person file has `persons` records.
Board RuleBoard(const std::string& config, int persons) {
  std::vector<UserSpec> users(kUsers);
  std::vector<test::PersonSpec> people(persons);
  for (int i = 0; i < kUsers; ++i) {
    users[i].id = Id(i);
    users[i].handle = test::Numbered("H", i * 7919 % 100000);
    users[i].access = static_cast<uint16_t>(i * 37 % 500);
    users[i].post = static_cast<uint16_t>(i * 11 % 120);
    users[i].upload = static_cast<uint16_t>(i % 23);
    users[i].download = static_cast<uint16_t>(i * 5 % 300);
    users[i].flags = static_cast<uint16_t>(i % 17 == 0 ? 0 : 1 + i * 2654435761u % 0xBFFF);
  }
  for (int i = 0; i < persons; ++i) {
    char birthday[16];
    std::snprintf(birthday, sizeof birthday, "%02d/%02d/%02d", i % 100, 1 + i % 12, 1 + i % 28);
    people[i].birthday = i % 9 == 0 ? "" : birthday;
  }
  return Board(config, users, people);
}

TEST(UprankLookahead, EveryRuleAndOptionGivesTheOutputsOfOneProcessor) {
  const std::string rules =
      "#ACCWEIT\r\n2\r\n#POSTWEIT\r\n3\r\n#ULWEIT\r\n5\r\n#DLWEIT\r\n1\r\n#DLFLG\r\n1\r\n"
      "#MINPOINT\r\n100\r\n#L1FLG\r\n2\r\n#L1POINT\r\n200\r\n#L2FLG\r\n3\r\n#L2POINT\r\n600\r\n"
      "#POSTFLG\r\n7\r\n#POST\r\n50\r\n#ACCESSFLG\r\n8\r\n#ACCESS\r\n200\r\n#UPLFLG\r\n9\r\n#UPL\r\n10\r\n"
      "#XFLG\r\n12\r\n#AGEFLG\r\n10\r\n#AGE\r\n30\r\n#LOG\r\n1\r\n";
  const std::string notices = "#IDMSG\r\n1\r\n#BDAY\r\n1\r\n";
  struct Case {
    const char* what;
    std::string config;
    int persons;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the rules and the log", rules, kUsers, {}, 0},
      {"with notices and birthdays", rules + notices, kUsers, {}, 0},
      {"changed users only, a summary", rules, kUsers, {"--changed", "--summary"}, 0},
      {"a dry run", rules + notices, kUsers, {"--dry-run"}, 0},
      {"an explanation", rules, kUsers, {"--explain", Id(4321)}, 0},
      // Links are left to the run: it evaluates those users itself, reading
      // their records again when the helpers did not keep the person record.
      {"profiles and links, with the age rule", rules + "#PROFFLG\r\n4\r\n", kUsers, {}, 0},
      {"profiles and links, with notices", rules + notices + "#PROFFLG\r\n4\r\n", kUsers, {}, 0},
      {"a person file that ends early", rules + notices, kUsers - 700, {}, 100},
      {"a person file that ends inside a record", rules, -1, {}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b = RuleBoard(c.config, c.persons < 0 ? kUsers : c.persons);
    if (c.persons < 0) test::WriteFile(b / "others/person.dat", b.persons.substr(0, b.persons.size() - 300));
    test::MakeDirs(b / "profile");
    for (int i = 0; i < kUsers; i += 97) WriteFile(b / ("profile/" + Id(i) + ".PRF"), std::string(10 + i % 3, 'p'));
    for (int i = 5; i < kUsers; i += 50) {
      if (i % 97 == 0) continue;
      EXPECT_EQ(symlink("../others/user.dat", (b / ("profile/" + Id(i) + ".PRF")).c_str()), 0);
    }
    const Outputs spread = SameAsAlone(b, {}, c.args);
    EXPECT_EQ(spread.run.status, c.status) << spread.run.err;
  }
}

// Helpers a long way ahead of the run and waiting for it, the run waiting for
// them, the ring of answers turned many times: still the same outputs.
TEST(UprankLookahead, ABoardOfManyChunksGivesTheSameOutputs) {
  ProfileBoard pb(100000);
  const Board& b = pb.board;
  EXPECT_EQ(SameAsAlone(b).run.status, 0);
}

TEST(UprankLookahead, APresentProfileCostsOneLookUpAndAnAbsentOneNone) {
  if (!CanTrace()) GTEST_SKIP() << "no strace here";
  ProfileBoard pb;
  const Board& b = pb.board;
  test::UprankCopy(b.dir);
  const Outputs o = RunOn(b, false, {"strace", "-f", "-qq", "-o", "trace.txt", "-e", "trace=newfstatat,statx,stat,lstat"});
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  std::istringstream trace(ReadFile(b / "trace.txt"));
  int lookups = 0;
  for (std::string line; std::getline(trace, line);) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lookups += lower.find(".prf\"") != std::string::npos;
  }
  // The link costs the run its own look-ups; a false alarm of the index one.
  EXPECT_GE(lookups, pb.with_profile - 2);  // users 700 and 1400 are not asked
  EXPECT_LE(lookups, pb.with_profile + 10);
}

TEST(UprankLookahead, AFolderThatCannotBeSearchedEndsTheRunAsWithoutHelpers) {
  ProfileBoard pb;
  const Board& b = pb.board;
  // Readable but not searchable: neither listed nor looked in.
  std::vector<std::string> as;
  if (geteuid() == 0) {
    ASSERT_EQ(test::Run({"chown", "-R", "65534:65534", b.dir.path}, "/").status, 0);
    as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  ASSERT_EQ(chmod((b / "profile").c_str(), 0644), 0);
  EXPECT_NE(SameAsAlone(b, as).run.status, 0);
  chmod((b / "profile").c_str(), 0755);
}

}  // namespace
