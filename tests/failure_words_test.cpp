// SPDX-License-Identifier: MIT
// Every failure names its file in the right words: standard output with its
// reason, an --install cut short by a pager that quit, and whose run a
// refusal was when the run took another account's identity.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/run_as_note.h"
#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;

constexpr uid_t kNobody = 65534;

void GiveTo(const std::string& path, uid_t uid) {
  ASSERT_EQ(test::Run({"chown", "-R", std::to_string(uid) + ":" + std::to_string(uid), path}, "/").status, 0);
}

TEST(FailureWords, StandardOutputIsNamedWithItsReason) {
  Board b(test::kRules, test::ManyUsers());
  test::UprankCopy(b.dir);
  const std::string cut = "uprank: --install cut short: nothing installed; others/user.dat is as it was\r\n";
  struct Case {
    const char* what;
    std::string shell;
    int status;
    std::string err;
  } cases[] = {
      {"a full disk", "./uprank > /dev/full", 101, "\a\r\nDisk full\r\n  standard output: No space left on device\r\n"},
      {"a full disk, installing", "./uprank --install > /dev/full", 101,
       "\a\r\nDisk full\r\n  standard output: No space left on device\r\n" + cut},
      // A pager quit at once (the report's reader gone), where the shell lets
      // the run meet the broken pipe rather than die of it ...
      {"a pager quit, installing", "trap '' PIPE; ./uprank --install | true", 160,
       "\a\r\nDevice write fault\r\n  standard output: Broken pipe\r\n" + cut},
      // ... and where the signal ends it.
      {"a pager quit, installing, by the signal", "./uprank --install | true", 128 + SIGPIPE, cut},
  };
  for (const Case& c : cases) {
    const test::RunResult r =
        test::Run({"bash", "-c", "set -o pipefail; " + c.shell}, b.dir.path);
    EXPECT_EQ(r.status, c.status) << c.what << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
    EXPECT_FALSE(test::Exists(b / "others/user.bak")) << c.what;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << c.what;
  }
}

TEST(FailureWords, WhoseRunItWasTexts) {
  const host::Account bbs{1001, 1001, "bbs"}, unnamed{4242, 4242, ""};
  EXPECT_EQ(RanAsText("usrexp", bbs, false),
            "usrexp: ran as bbs, the account that controls the run's files (a run of root's becomes that "
            "account)\r\n");
  EXPECT_EQ(RanAsText("uprank", unnamed, false),
            "uprank: ran as the account 4242, the account that controls the run's files (a run of root's becomes "
            "that account)\r\n");
  EXPECT_EQ(RanAsText("uprank", bbs, true), "uprank: ran as bbs, the account --user names\r\n");
  EXPECT_EQ(RanAsOwnerNote("uprank", BoardOwner{}, ""), "");  // a run that kept its identity says nothing
}

TEST(FailureWords, ARefusedRunOfAnotherAccountsIdentitySaysWhose) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  // usrexp, root's run on nobody's board: a person file nobody may read.
  Board e("", {UserSpec{}}, std::vector<test::PersonSpec>(1));
  GiveTo(e.dir.path, kNobody);
  ASSERT_EQ(chown((e / "others/person.dat").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((e / "others/person.dat").c_str(), 0600), 0);
  const std::string ran_as =
      "usrexp: ran as nobody, the account that controls the run's files (a run of root's becomes that account)\r\n";
  test::RunResult r = test::Run({test::UsrexpBinary(), "-C", "others"}, e.dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\aothers/person.dat not found.\r\n  others/person.dat: Permission denied\r\n" + ran_as);
  // Named with --user, the same run says so.
  r = test::Run({test::UsrexpBinary(), "-C", "others", "--user", "nobody"}, e.dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.ends_with("\r\nusrexp: ran as nobody, the account --user names\r\n")) << r.err;
  // A run that goes well says nothing of it.
  ASSERT_EQ(chown((e / "others/person.dat").c_str(), kNobody, kNobody), 0);
  r = test::Run({test::UsrexpBinary(), "-C", "others"}, e.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // uprank, root's run refused by a notice of root's in nobody's folder.
  Board b(test::kRules + std::string("#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n"), {UserSpec{}});
  test::UprankCopy(b.dir);
  test::MakeDirs(b / "msg");
  GiveTo(b.dir.path, kNobody);
  test::WriteFile(b / "msg/SYSOP.MSG", "root's\r\n", 0600);
  ASSERT_EQ(chown((b / "msg/SYSOP.MSG").c_str(), 0, 0), 0);
  r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_TRUE(r.err.ends_with("\r\nuprank: ran as nobody, the account that controls the run's files (a run of "
                              "root's becomes that account)\r\n"))
      << r.err;
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
}

}  // namespace
