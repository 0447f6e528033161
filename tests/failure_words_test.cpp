// SPDX-License-Identifier: MIT
// Every failure names its file in the right words: standard output with its
// reason, an --install cut short by a pager that quit, whose run a refusal
// was (root's run that became the board's owner, --user naming an account
// that does not own the board).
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
  EXPECT_EQ(RanAsBoardOwnerText("usrexp", bbs, "/srv/bbs/"),
            "usrexp: ran as bbs, the owner of the board's folder /srv/bbs/ (root's run on another account's board "
            "becomes that account)\r\n");
  EXPECT_EQ(RanAsBoardOwnerText("uprank", unnamed, ""),
            "uprank: ran as the account 4242, the owner of the board's folder ./ (root's run on another account's "
            "board becomes that account)\r\n");
  EXPECT_EQ(NotTheBoardsOwnerText("uprank", "daemon", "others/", bbs),
            "uprank: --user daemon names an account that is not the board's owner: others/ belongs to bbs\r\n");
}

TEST(FailureWords, ARefusedRunOfAnotherAccountsIdentitySaysWhose) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  // usrexp, root's run on nobody's board: a person file nobody may read.
  Board e("", {UserSpec{}}, std::vector<test::PersonSpec>(1));
  GiveTo(e.dir.path, kNobody);
  ASSERT_EQ(chown((e / "others/person.dat").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((e / "others/person.dat").c_str(), 0600), 0);
  test::RunResult r = test::Run({test::UsrexpBinary(), "-C", "others"}, e.dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\aothers/person.dat not found.\r\n  others/person.dat: Permission denied\r\nusrexp: ran as nobody, the "
                   "owner of the board's folder others/ (root's run on another account's board becomes that "
                   "account)\r\n");
  // A run that goes well says nothing of it.
  ASSERT_EQ(chown((e / "others/person.dat").c_str(), kNobody, kNobody), 0);
  r = test::Run({test::UsrexpBinary(), "-C", "others"}, e.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // uprank --user daemon on nobody's board: refused, nobody's folders being another's to daemon.
  Board b(test::kRules, {UserSpec{}});
  test::UprankCopy(b.dir);
  GiveTo(b.dir.path, kNobody);
  r = test::RunUprank(b.dir, "", {"--user", "daemon"});
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(r.err.ends_with(
      "\r\nuprank: --user daemon names an account that is not the board's owner: others/ belongs to nobody\r\n"))
      << r.err;
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  // Naming the owner: nothing more is said.
  r = test::RunUprank(b.dir, "", {"--user", "nobody"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
