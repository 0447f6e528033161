// SPDX-License-Identifier: MIT
// Root's runs on a board another account owns (65534 here): the run is that
// account's from before it opens anything on the board, so what the account
// could plant (hard links to root's files, folder links to root's folders,
// locks held on what it can read) reaches nothing of root's, and every file
// the run makes is the account's. Each case checks root's files unchanged
// (bytes, mode, owner), the status and the naming line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

constexpr uid_t kNobody = 65534;

struct Owned {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

Owned OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

using test::Chown;

// A board wholly the account's: the run's folder, its configuration, its data.
void GiveToNobody(const Board& b) {
  test::UprankCopy(b.dir);
  Chown(b.dir.path, kNobody);
}

test::RunResult RunAs(const Board& b, uid_t uid, const std::vector<std::string>& args = {}) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "./uprank"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv, b.dir.path, {"TZ=UTC"});
}

// A file of root's, with its state to compare after the run.
struct RootFile {
  std::string path, bytes;
  Owned owned;
  void Expect(const std::string& what) const {
    EXPECT_EQ(ReadFile(path), bytes) << what;
    const Owned now = OwnerOf(path);
    EXPECT_EQ(now.uid, 0u) << what;
    EXPECT_EQ(now.mode, owned.mode) << what;
  }
};

RootFile MakeRootFile(const test::TempDir& dir, const std::string& name, const std::string& bytes, mode_t mode) {
  WriteFile(dir / name, bytes, mode);
  chmod((dir / name).c_str(), mode);
  return {dir / name, bytes, OwnerOf(dir / name)};
}

const std::string kNotices = "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n";

TEST(UprankOwner, RootsRunIsTheOwnersAndMakesTheOwnersFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(std::string(test::kRules) + kNotices + "#LOG\r\n1\r\n", {UserSpec{}, UserSpec{.id = "U2", .access = 3}},
          std::vector<test::PersonSpec>(2));
  test::MakeDirs(b / "msg");
  GiveToNobody(b);
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* made : {"user.new", "uprank.log", "msg/SYSOP.MSG", "msg/U2.MSG", "uprank.lock", "others/uprank.lock",
                           "msg/uprank.lock"}) {
    EXPECT_EQ(OwnerOf(b / made).uid, kNobody) << made;
  }
  EXPECT_EQ(OwnerOf(b / "others/uprank.lock").mode, 0600u);
  // The account's own run the next night is not stopped by root's files.
  r = RunAs(b, kNobody);
  EXPECT_EQ(r.status, 0) << r.err;
  // usrexp alike: the export is the account's.
  r = test::Run({test::UsrexpBinary(), "-C", "others"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OwnerOf(b / "others/userlist.csv").uid, kNobody);
}

// What a failing run of root's that became the board's account says last.
const std::string kRanAsNobody = "uprank: ran as nobody, the account that controls the run's files (a run of root's becomes that account)\r\n";

TEST(UprankOwner, RootKeepsNoLogOfTheAccountsInRootsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b("", {UserSpec{}, UserSpec{.id = "U2", .access = 3}});
  GiveToNobody(b);
  test::TempDir etc;  // root's, mode 0700: the account reaches nothing there
  WriteFile(etc / "uprank.cfg", std::string(test::kRules) + "#LOG\r\n1\r\n#UDDIR\r\n" + b.dir.path + "others\\\r\n", 0600);
  for (const char* mode : {"--dry-run", ""}) {
    std::vector<std::string> args = {"--config", etc / "uprank.cfg"};
    if (*mode) args.push_back(mode);
    const test::RunResult r = test::RunUprank(b.dir, "", args);
    EXPECT_EQ(r.status, 5) << mode;
    EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  " + etc.path +
                         "uprank.log: not writable by the account nobody; name a change log it may write with --log "
                         "FILE\r\n" + kRanAsNobody)
        << mode;
  }
  // Nothing made, in root's folder or the account's.
  EXPECT_FALSE(test::Exists(etc / "uprank.log"));
  EXPECT_FALSE(test::Exists(b / "user.new"));
  EXPECT_FALSE(test::Exists(b / "others/uprank.lock"));
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
}

TEST(UprankOwner, AHardLinkToARootFileIsNoFileOfTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // protected_hardlinks refuses the account a link to a file it cannot
  // write, so root makes each link: the state an attacker reaches otherwise.
  struct Case {
    const char* what;
    std::string config, link;
    mode_t mode;
    int status;
    std::string err;  // {board} stands for the board's folder
  } cases[] = {
      {"a notice, to a root file of mode 0600", kNotices, "msg/SYSOP.MSG", 0600, 5,
       "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: Permission denied\r\n"},
      {"a notice, to a root file anyone may write", kNotices, "msg/SYSOP.MSG", 0666, 5,
       "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: a file of several links owned by another account\r\n"},
      {"the log", "#LOG\r\n1\r\n", "uprank.log", 0666, 5,
       "\a\r\nFile access denied\r\n  {board}uprank.log: a file of several links owned by another account\r\n"},
      {"the user file", "", "others/user.dat", 0644, 2,
       "\aothers\\user.dat not found.\r\n  others/user.dat: a file of several links owned by another account\r\n"},
      {"the person file", "#AGEFLG\r\n5\r\n", "others/person.dat", 0644, 2,
       "\aothers\\person.dat not found.\r\n  others/person.dat: a file of several links owned by another account\r\n"},
  };
  for (const Case& c : cases) {
    Board b(std::string(test::kRules) + c.config, {UserSpec{}}, std::vector<test::PersonSpec>(1));
    test::MakeDirs(b / "msg");
    test::TempDir root_only;
    const RootFile secret = MakeRootFile(root_only, "secret", test::UserFile({UserSpec{.id = "ROOT"}}), c.mode);
    std::remove((b / c.link).c_str());
    ASSERT_EQ(link(secret.path.c_str(), (b / c.link).c_str()), 0) << c.what;
    GiveToNobody(b);
    Chown(secret.path, 0, false);  // the link shares the file: root's again
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, c.status) << c.what;
    // A refusal of root's run, which was the account's, says so.
    EXPECT_EQ(r.err, test::WithBoard(c.err, b.dir.path) + kRanAsNobody) << c.what;
    secret.Expect(c.what);
    EXPECT_FALSE(test::Exists(b / "user.new")) << c.what;
    // The user file's mode is back (or was never taken).
    if (c.link != "others/user.dat") {
      EXPECT_EQ(OwnerOf(b / "others/user.dat").mode, 0640u) << c.what;
    }
  }
}

TEST(UprankOwner, AFolderLinkToARootFolderReachesNothingThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(std::string(test::kRules) + kNotices, {UserSpec{}});
  test::TempDir root_only;  // mode 0700, root's
  ASSERT_EQ(symlink(root_only.path.c_str(), (b / "msg").c_str()), 0);
  GiveToNobody(b);
  const test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 5);
  // The link is the account's: the run is too, and the kernel keeps it out.
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: Permission denied\r\n" + kRanAsNobody);
  EXPECT_FALSE(test::Exists(root_only / "SYSOP.MSG"));
  EXPECT_FALSE(test::Exists(root_only / "uprank.lock"));
  // An account's run through a link of another's to a folder of a third
  // follows none of it, root or not.
  test::TempDir other;
  test::MakeDirs(other / "msg");
  Chown(other.path, 1);
  ASSERT_EQ(chmod(other.path.c_str(), 0755), 0);
  Board c(std::string(test::kRules) + kNotices, {UserSpec{}});
  ASSERT_EQ(symlink((other / "msg").c_str(), (c / "msg").c_str()), 0);
  GiveToNobody(c);
  Chown(c / "msg", 0, false);  // the link is root's, the folder daemon's
  const test::RunResult n = RunAs(c, kNobody);
  EXPECT_EQ(n.status, 5);
  EXPECT_EQ(n.err, "\a\r\nFile access denied\r\n  msg/SYSOP.MSG: a folder link owned by another account\r\n");
}

TEST(UprankOwner, AReaderHoldingLocksOnTheBoardStopsNoNight) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(std::string(test::kRules) + kNotices + "#LOG\r\n1\r\n", {UserSpec{}}, std::nullopt, 0644);
  test::MakeDirs(b / "msg");
  WriteFile(b / "uprank.log", "older nights\r\n");
  GiveToNobody(b);
  ASSERT_EQ(chmod(b.dir.path.c_str(), 0755), 0);
  // A third account that may read the board holds a lock on the user file,
  // the log and the notice folder, each in a process of its own, while
  // root's night runs.
  const test::RunResult r = test::Run(
      {"sh", "-c",
       "for f in others/user.dat uprank.log msg; do setpriv --reuid=65533 --regid=65533 --clear-groups "
       "flock -n -s $f sleep 2 & done; sleep 0.5; ./uprank"},
      b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(test::Exists(b / "msg/SYSOP.MSG"));
}

TEST(UprankOwner, ALockFileThisAccountCannotOpenIsNoReasonToGoOnWithout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // The owner's run made the board's lock file; a second account that may
  // read the board, not write its folder, must not take a lock of its own.
  Board b(test::kRules, {UserSpec{}}, std::nullopt, 0644);
  GiveToNobody(b);
  ASSERT_EQ(RunAs(b, kNobody).status, 0);
  ASSERT_EQ(chmod(b.dir.path.c_str(), 0777), 0);  // room for the second account's copy
  for (const char* mode : {"--dry-run", ""}) {
    std::vector<std::string> args;
    if (*mode) args.push_back(mode);
    const test::RunResult r = RunAs(b, 65533, args);
    EXPECT_EQ(r.status, 5) << mode;
    EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  others/user.dat: its lock file uprank.lock belongs to another "
                     "account: run as that account, or have the file removed once no run of that account's is "
                     "going\r\n")
        << mode;
  }
}

TEST(UprankOwner, ABoardOthersCanChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    std::function<void(const Board&)> change;
    std::string err_end;
  } cases[] = {
      {"the user file's folder writable by all", [](const Board& b) { chmod((b / "others").c_str(), 0777); },
       "others/: writable by every account\r\n"},
      {"the user file's folder writable by another group",
       [](const Board& b) {
         ASSERT_EQ(chown((b / "others").c_str(), kNobody, 1), 0);
         chmod((b / "others").c_str(), 0775);
       },
       "others/: writable by the group daemon, not the account nobody's own\r\n"},
      // Two accounts: both named, the run is neither's.
      {"the notice folder another account's", [](const Board& b) { ASSERT_EQ(chown((b / "msg").c_str(), 1, 1), 0); },
       "msg/: owned by the account daemon; {board}: owned by the account nobody (a run is one account's)\r\n"},
      {"the configuration another account's",
       [](const Board& b) { ASSERT_EQ(chown((b / "uprank.cfg").c_str(), 1, 1), 0); },
       "{board}uprank.cfg: owned by the account daemon; {board}: owned by the account nobody (a run is one "
       "account's)\r\n"},
  };
  for (const Case& c : cases) {
    Board b(std::string(test::kRules) + kNotices, {UserSpec{}});
    test::MakeDirs(b / "msg");
    GiveToNobody(b);
    c.change(b);
    const test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 5) << c.what;
    EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  " + test::WithBoard(c.err_end, b.dir.path)) << c.what;
    EXPECT_FALSE(test::Exists(b / "user.new")) << c.what;
    EXPECT_FALSE(test::Exists(b / "others/uprank.lock")) << c.what;
  }
}

TEST(UprankOwner, TheUserOptionNamesWhomTheRunBecomes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(test::kRules, {UserSpec{}});
  GiveToNobody(b);
  struct Case {
    std::vector<std::string> args;
    bool as_nobody;
    int status;
    std::string err;
  } cases[] = {
      {{"--user", "nobody"}, false, 0, ""},
      // daemon is not the board's owner: nobody's folders are another's to it.
      {{"--user", "daemon"}, false, 5, "{board}: owned by the account nobody, not by the account daemon that --user names\r\n"},
      {{"--user", "no-such-account"}, false, 5, "--user no-such-account: no such account\r\n"},
      {{"--user", "nobody"}, true, 0, ""},
      {{"--user", "root"}, true, 5, "--user root: only root runs as another account\r\n"},
  };
  for (const Case& c : cases) {
    std::remove((b / "user.new").c_str());
    const test::RunResult r = c.as_nobody ? RunAs(b, kNobody, c.args) : test::RunUprank(b.dir, "", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.args[1];
      EXPECT_EQ(OwnerOf(b / "user.new").uid, kNobody) << c.args[1];
    } else {
      EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  " + test::WithBoard(c.err, b.dir.path)) << c.args[1];
    }
  }
}

// Without flock (some network file systems), the open file description
// locks serve the board's folders too: the lock files are opened for
// writing, as such a lock needs.
TEST(UprankOwner, WithoutFlockANightWithNoticesHoldsItsLocks) {
  Board b(std::string(test::kRules) + kNotices, {UserSpec{}});
  test::MakeDirs(b / "msg");
  test::UprankCopy(b.dir);
  const std::string shim = std::string("LD_PRELOAD=") + NO_FLOCK_SHIM;
  for (const char* args : {" --dry-run", ""}) {
    const test::RunResult r = test::Run({"sh", "-c", shim + " exec ./uprank" + args}, b.dir.path);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  }
  EXPECT_TRUE(test::Exists(b / "msg/SYSOP.MSG"));
}

}  // namespace
