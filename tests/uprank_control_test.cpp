// SPDX-License-Identifier: MIT
// Root's runs take the identity of whoever controls their inputs: every
// file and folder a night uses, and every folder above each, judged by the
// descriptor the run then uses. Accounts 65534 (nobody), 65533 and 4242 (not
// in the password database) plant what they could; each case checks root's
// files unchanged, the board's data whole, the status and the naming line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/test_support.h"

namespace {

using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

constexpr uid_t kNobody = 65534;


uid_t OwnerUid(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A place of root's (mode 0755, so that accounts reach what is theirs in it)
// for boards, configurations and root's own files.
struct Host {
  test::TempDir top;
  Host() { chmod(top.path.c_str(), 0755); }
  std::string operator/(const std::string& name) const { return top / name; }
};

// A board under `dir` (made, with others/ holding `users` users), owned by `who`.
void MakeBoard(const std::string& dir, const std::string& who, size_t users = 2) {
  test::MakeDirs(dir + "/others");
  std::vector<UserSpec> specs(users);
  for (size_t i = 0; i < users; ++i) specs[i] = {.id = test::Numbered("U", static_cast<long long>(i)), .access = static_cast<uint16_t>(i % 5)};
  WriteFile(dir + "/others/user.dat", test::UserFile(specs), 0640);
  WriteFile(dir + "/others/person.dat", test::PersonFile(std::vector<test::PersonSpec>(users)), 0640);
  test::ChownTo(dir, who);
}

// Root's configuration at `cfg` for the board at `dir`, the copy there too.
void RootConfig(const std::string& cfg, const std::string& dir, const std::string& more = "") {
  WriteFile(cfg, std::string(test::kRules) + "#UDDIR\r\n" + dir + "/others/\r\n#UDOUTPUT\r\n" + dir + "/user.new\r\n" +
                     more, 0644);
}

test::RunResult RootRun(const Host& h, const std::string& cfg, std::vector<std::string> args = {}) {
  std::vector<std::string> argv = {test::UprankBinary(), "--config", cfg};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv, h.top.path, {"TZ=UTC"});
}

const std::string kDenied = "\a\r\nFile access denied\r\n  ";

TEST(UprankControl, TheAccountsOwnConfigurationReachesNothingOfRootsThroughASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Host h;
  // A folder every account may use, as /tmp is, where the account planted a
  // user file whose record is a line a root crontab would run.
  test::MakeDirs(h / "tmp");
  ASSERT_EQ(chmod((h / "tmp").c_str(), 01777), 0);
  WriteFile(h / "tmp/user.dat", "* * * * * root sh /tmp/x\n" + std::string(98 - 26, ' '), 0644);
  test::ChownTo(h / "tmp/user.dat", "65534:65534");
  test::MakeDirs(h / "cron.d");
  WriteFile(h / "secret", "root's own\n", 0600);
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> args;
  } cases[] = {
      {"a new file in root's folder", h / "cron.d/uprank", {}},
      {"--install over a root file", h / "secret", {"--install"}},
  };
  for (const Case& c : cases) {
    test::Board b("#UDDIR\r\n" + (h / "tmp/") + "\r\n#UDOUTPUT\r\n" + c.output + "\r\n", {UserSpec{}});
    test::UprankCopy(b.dir);
    test::ChownTo(b.dir.path, "65534:65534");
    const test::RunResult r = test::RunUprank(b.dir, "", c.args);
    EXPECT_EQ(r.status, 5) << c.what;
    // (An --install cut short says it installed nothing.)
    const bool installs = !c.args.empty();
    EXPECT_EQ(r.err, kDenied + (h / "tmp/") + ": writable by every account\r\n" +
                         (installs ? "uprank: --install cut short: nothing installed; " + (h / "tmp/user.dat") +
                                         " is as it was\r\n"
                                   : ""))
        << c.what;
    EXPECT_FALSE(test::Exists(h / "cron.d/uprank")) << c.what;
    EXPECT_EQ(ReadFile(h / "secret"), "root's own\n") << c.what;
    EXPECT_EQ(test::ModeOf(h / "secret"), 0600u) << c.what;
    EXPECT_FALSE(test::Exists(h / "tmp/uprank.lock")) << c.what;
  }
  // usrexp alike, on the shared folder itself.
  WriteFile(h / "tmp/person.dat", "", 0644);
  const test::RunResult r = test::Run({test::UsrexpBinary(), "-C", h / "tmp"}, "/");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, kDenied + (h / "tmp/") + ": writable by every account\r\n");
  EXPECT_FALSE(test::Exists(h / "tmp/userlist.csv"));
}

TEST(UprankControl, EveryWayAnotherAccountControlsAFolderDecidesOrRefusesTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "no setfacl";
  struct Case {
    const char* what;
    std::function<void(const Host&)> change;  // the board is h/p/b, nobody's, in root's h/p
    std::vector<std::string> args;
    int status;
    std::string err;  // {board} stands for h/p/b
    uid_t made_by;    // the owner of the copy, when made
  } cases[] = {
      {"the account's own board", [](const Host&) {}, {}, 0, "", kNobody},
      {"a folder above it a third account's", [](const Host& h) { ASSERT_EQ(chown((h / "p").c_str(), 65533, 65533), 0); },
       {}, 5, "{board}: owned by the account nobody; {p}: owned by the account 65533 (a run is one account's)", 0},
      {"an ACL granting a third account write",
       [](const Host& h) { ASSERT_EQ(system(("setfacl -m u:65533:rwx " + h / "p/b/others").c_str()), 0); }, {}, 5,
       "{board}others/: writable by the account 65533 (an ACL); {board}: owned by the account nobody (a run is one "
       "account's)",
       0},
      {"an ACL granting a group write",
       [](const Host& h) { ASSERT_EQ(system(("setfacl -m g:daemon:rwx " + h / "p/b/others").c_str()), 0); }, {}, 5,
       "{board}others/: writable by the group daemon, not the account nobody's own", 0},
      {"an ACL whose mask takes writing away",
       [](const Host& h) { ASSERT_EQ(system(("setfacl -m u:65533:rwx,m::rx " + h / "p/b/others").c_str()), 0); }, {},
       0, "", kNobody},
      {"an owner the password database does not list", [](const Host& h) { test::ChownTo(h / "p/b", "4242:4242"); }, {}, 5,
       "{board}: owned by the account 4242, which the password database does not list (name it with --user 4242)",
       0},
      {"that owner named by number", [](const Host& h) { test::ChownTo(h / "p/b", "4242:4242"); }, {"--user", "4242"}, 0, "",
       4242},
      {"root's folder a group may write",
       [](const Host& h) {
         test::ChownTo(h / "p/b", "0:1");
         ASSERT_EQ(chmod((h / "p/b/others").c_str(), 0775), 0);
       },
       {}, 5, "{board}others/: writable by the group daemon (name its account with --user)", 0},
      {"the account's own group, with other accounts in it",
       [](const Host& h) {
         test::ChownTo(h / "p/b", "65534:65534");
         ASSERT_EQ(chmod((h / "p/b/others").c_str(), 0775), 0);
       },
       {}, 5, "{board}others/: writable by the group nogroup, which has members other than the account nobody", 0},
      {"the account's own group, the account alone in it",
       [](const Host& h) {
         test::ChownTo(h / "p/b", "1:1");
         ASSERT_EQ(chmod((h / "p/b/others").c_str(), 0775), 0);
       },
       {}, 0, "", 1},
      {"--user naming an account other than the board's", [](const Host&) {}, {"--user", "daemon"}, 5,
       "{board}: owned by the account nobody, not by the account daemon that --user names", 0},
  };
  for (const Case& c : cases) {
    Host h;
    test::MakeDirs(h / "p");
    ASSERT_EQ(chmod((h / "p").c_str(), 0755), 0);
    MakeBoard(h / "p/b", "65534:65534");
    RootConfig(h / "uprank.cfg", h / "p/b");
    c.change(h);
    std::string err = test::WithBoard(c.err, h / "p/b/");
    if (size_t at = err.find("{p}"); at != std::string::npos) err.replace(at, 3, h / "p/");
    const std::string users = ReadFile(h / "p/b/others/user.dat");
    const test::RunResult r = RootRun(h, h / "uprank.cfg", c.args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(OwnerUid(h / "p/b/user.new"), c.made_by) << c.what;
      struct stat st;
      ASSERT_EQ(stat((h / "p/b/user.new").c_str(), &st), 0);
      // An account of no password entry gets its number as its group, never root's.
      if (c.made_by == 4242) {
        EXPECT_EQ(st.st_gid, 4242u) << c.what;
      }
    } else {
      EXPECT_EQ(r.err, kDenied + err + "\r\n") << c.what;
      EXPECT_FALSE(test::Exists(h / "p/b/user.new")) << c.what;
      EXPECT_FALSE(test::Exists(h / "p/b/others/uprank.lock")) << c.what;
    }
    EXPECT_EQ(ReadFile(h / "p/b/others/user.dat"), users) << c.what;
    EXPECT_EQ(test::ModeOf(h / "p/b/others/user.dat"), 0640u) << c.what;
  }
}

// A second process of the account's, pinned to another processor, that
// renames its board folder away and back, and removes its lock files, for as
// long as it lives.
struct Racer {
  pid_t pid = -1;
  explicit Racer(const std::string& board) {
    const std::string loop = "cd '" + board + "' && while :; do mv others x; mv x others; rm -f others/uprank.lock; done";
    pid = fork();
    if (pid == 0) {
      execlp("taskset", "taskset", "-c", "1", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
             loop.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Racer() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

TEST(UprankControl, ARacerRenamingItsFolderNeverGetsANightAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs a second processor";
  Host h;
  MakeBoard(h / "b", "65534:65534");
  RootConfig(h / "uprank.cfg", h / "b");
  int ran = 0;
  {
    Racer racer(h / "b");
    for (int night = 0; night < 200; ++night) {
      const test::RunResult r =
          test::Run({"taskset", "-c", "0", test::UprankBinary(), "--config", h / "uprank.cfg"}, h.top.path, {"TZ=UTC"});
      if (r.status == 0) ++ran;
      for (const char* made : {"b/user.new", "b/others/uprank.lock", "b/x/uprank.lock"})
        if (test::Exists(h / made)) {
          ASSERT_NE(OwnerUid(h / made), 0u) << "night " << night << ": " << made;
        }
      std::remove((h / "b/user.new").c_str());
    }
    for (int night = 0; night < 300; ++night) {
      test::Run({"taskset", "-c", "0", test::UsrexpBinary(), "-C", h / "b/others"}, h.top.path);
      for (const char* made : {"b/others/userlist.csv", "b/x/userlist.csv"})
        if (test::Exists(h / made)) {
          ASSERT_NE(OwnerUid(h / made), 0u) << "export " << night << ": " << made;
        }
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace

namespace {

TEST(UprankControl, ANewLogIsNoMoreReadableThanTheUserFile) {
  struct Case {
    mode_t user_mode;
    const char* umask;
    mode_t log_mode;
  } cases[] = {{0600, "022", 0600}, {0640, "022", 0640}, {0644, "022", 0644}, {0664, "022", 0644}, {0644, "077", 0600}};
  for (const Case& c : cases) {
    test::Board b("#LOG\r\n1\r\n", {UserSpec{}}, std::nullopt, c.user_mode);
    test::UprankCopy(b.dir);
    const test::RunResult r = test::Run({"sh", "-c", std::string("umask ") + c.umask + " && exec ./uprank"}, b.dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ModeOf(b / "uprank.log"), c.log_mode) << std::oct << c.user_mode << " " << c.umask;
  }
}

}  // namespace

namespace {

// Root's --check judges the board as the night will, as the account the
// night becomes: where the night refuses, the check has an error saying why.
TEST(UprankControl, RootsCheckSeesTheBoardAsTheNightsAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    std::function<void(const test::Board&)> change;
    int run_status;
    std::string check_error;  // in the check's findings
  } cases[] = {
      {"the account's own board", [](const test::Board&) {}, 0, ""},
      {"a notice folder the account cannot write",
       [](const test::Board& b) {
         test::ChownTo(b / "msg", "0:0");
         chmod((b / "msg").c_str(), 0755);
       },
       5, "error: the notice folder 'msg/' (from the folder the run starts in, here "},
      {"a folder every account may write", [](const test::Board& b) { chmod((b / "others").c_str(), 0777); }, 5,
       "error: others/: writable by every account (the run refuses it)"},
      {"another account's lock file",
       [](const test::Board& b) {
         WriteFile(b / "others/uprank.lock", "", 0600);
         test::ChownTo(b / "others/uprank.lock", "65533:65533");
       },
       5, "error: others/: its lock file uprank.lock belongs to another account: run as that account, or have the "
          "file removed once no run of that account's is going (the run refuses it)"},
  };
  for (const Case& c : cases) {
    test::Board b(std::string(test::kRules) + "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", {UserSpec{}});
    test::MakeDirs(b / "msg");
    test::UprankCopy(b.dir);
    test::ChownTo(b.dir.path, "65534:65534");
    c.change(b);
    const test::RunResult check = test::RunUprank(b.dir, "", {"--check"});
    // An inspection: no lock taken, no file made.
    EXPECT_FALSE(test::Exists(b / "user.new")) << c.what;
    EXPECT_FALSE(test::Exists(b / "msg/uprank.lock")) << c.what;
    const test::RunResult night = test::RunUprank(b.dir);
    EXPECT_EQ(night.status, c.run_status) << c.what << ": " << night.err;
    EXPECT_EQ(check.status, c.run_status == 0 ? 0 : 1) << c.what << ": " << check.err;
    if (!c.check_error.empty()) {
      EXPECT_NE(check.err.find(c.check_error), std::string::npos) << c.what << ": " << check.err;
    }
  }
}

}  // namespace

namespace {

// Two accounts' boards, each night with its own log: one night stopped
// (SIGSTOP, holding whatever it holds) keeps no other board's night off.
TEST(UprankControl, AStoppedNightOfOneBoardHoldsNoOtherBoardsNightOff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Host h;
  const std::pair<const char*, const char*> boards[] = {{"a", "65534:65534"}, {"b", "65533:65533"}};
  for (const auto& [name, who] : boards) {
    const std::string dir = h / name;
    // A's report is more than a pipe holds: its night waits on it, locks held.
    MakeBoard(dir, who, 4000);
    RootConfig(h / (std::string(name) + ".cfg"), dir, "#LOG\r\n1\r\n");
  }
  const std::string uprank = test::UprankBinary();
  const std::string night_a = uprank + " --config a.cfg --log a/uprank.log";
  const std::string night_b = uprank + " --config b.cfg --user 65533 --log b/uprank.log";
  const test::RunResult r = test::Run(
      {"sh", "-c",
       // A's night blocks on a report nobody reads, is stopped there, and B's
       // night runs meanwhile; then A goes on.
       "mkfifo pipe; " + night_a + " > pipe & a=$!; exec 3<pipe; sleep 0.2; kill -STOP $a; " + night_b +
           " >/dev/null; echo b=$?; kill -CONT $a; cat <&3 >/dev/null; wait $a; echo a=$?"},
      h.top.path, {"TZ=UTC"});
  EXPECT_EQ(r.out, "b=0\na=0\n") << r.err;
  EXPECT_NE(ReadFile(h / "a/uprank.log").find("Flag change report"), std::string::npos);
  EXPECT_NE(ReadFile(h / "b/uprank.log").find("Flag change report"), std::string::npos);
  EXPECT_EQ(OwnerUid(h / "b/uprank.log"), 65533u);
  EXPECT_EQ(OwnerUid(h / "a/uprank.log"), kNobody);
}

}  // namespace

namespace {

// What a path's text goes through is judged, not only where it ends: a link
// of the account's on the way, then "..", leads out of its folders; a
// letter-case variant another account planted in a shared folder is not
// taken over the folder owner's own.
TEST(UprankControl, TheWayThereIsJudgedNotOnlyTheEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Host h;
  // Root's board, and the account's folder whose link leads beside it.
  MakeBoard(h / "rb", "0:0");
  test::MakeDirs(h / "nd/inner/x");
  test::ChownTo(h / "nd", "65534:65534");
  ASSERT_EQ(symlink("inner/x", (h / "nd/bbs").c_str()), 0);
  ASSERT_EQ(lchown((h / "nd/bbs").c_str(), kNobody, kNobody), 0);
  MakeBoard(h / "nd/rb", "65534:65534");
  // As meant: nd/bbs/../../rb is the account's nd/rb.
  RootConfig(h / "dd.cfg", h / "nd/bbs/../../rb");
  const std::string root_users = ReadFile(h / "rb/others/user.dat");
  test::RunResult r = RootRun(h, h / "dd.cfg", {"--install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OwnerUid(h / "nd/rb/others/user.dat"), kNobody);
  // The account points its link elsewhere: the same text now ends at root's
  // board, reached through the account's link, so the run is the account's
  // and root's board is out of its reach.
  ASSERT_EQ(unlink((h / "nd/bbs").c_str()), 0);
  ASSERT_EQ(symlink("inner", (h / "nd/bbs").c_str()), 0);
  ASSERT_EQ(lchown((h / "nd/bbs").c_str(), kNobody, kNobody), 0);
  r = RootRun(h, h / "dd.cfg", {"--install"});
  EXPECT_EQ(r.status, 2) << r.err;  // root's 0640 user file: not the account's to read
  EXPECT_NE(r.err.find("user.dat: Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(h / "rb/others/user.dat"), root_users);
  EXPECT_EQ(OwnerUid(h / "rb/others/user.dat"), 0u);
  EXPECT_FALSE(test::Exists(h / "rb/others/user.bak"));
  r = test::Run({test::UsrexpBinary(), "-C", h / "nd/bbs/../../rb/others"}, "/");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(test::Exists(h / "rb/others/userlist.csv"));

  // A shared folder (sticky, as /tmp) holding root's board rboard; the
  // configuration spells it RBoard, and the account plants RBOARD, which
  // sorts first.
  test::MakeDirs(h / "tmp");
  ASSERT_EQ(chmod((h / "tmp").c_str(), 01777), 0);
  MakeBoard(h / "tmp/rboard", "0:0");
  MakeBoard(h / "tmp/RBOARD", "65534:65534");
  WriteFile(h / "tmp/RBOARD/others/user.dat", test::UserFile({UserSpec{.id = "PLANTED"}}), 0644);
  test::ChownTo(h / "tmp/RBOARD", "65534:65534");
  WriteFile(h / "case.cfg", std::string(test::kRules) + "#UDDIR\r\n" + (h / "tmp/RBoard/others/") + "\r\n#UDOUTPUT\r\n" +
                                (h / "case.new") + "\r\n",
            0644);
  r = RootRun(h, h / "case.cfg");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("PLANTED"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(h / "case.new").size(), ReadFile(h / "tmp/rboard/others/user.dat").size());
}

// Another account swaps its link to its own board with a link to root's
// board (rename exchange, from another processor) while root's nights run:
// never a night in root's board.
TEST(UprankControl, ALinkSwappedWhileJudgedNeverLeadsRootIntoRootsBoard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs a second processor";
  Host h;
  MakeBoard(h / "rb", "0:0");
  test::MakeDirs(h / "na");
  MakeBoard(h / "na/real", "65534:65534");
  ASSERT_EQ(symlink("real", (h / "na/board").c_str()), 0);
  ASSERT_EQ(symlink((h / "rb").c_str(), (h / "na/alt").c_str()), 0);
  test::ChownTo(h / "na", "65534:65534");
  RootConfig(h / "uprank.cfg", h / "na/board");
  const std::string root_users = ReadFile(h / "rb/others/user.dat");
  pid_t swapper = fork();
  if (swapper == 0) {
    execlp("taskset", "taskset", "-c", "1", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", SWAP_NAMES,
           (h / "na/board").c_str(), (h / "na/alt").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int night = 0; night < 300; ++night) {
    test::Run({"taskset", "-c", "0", test::UprankBinary(), "--config", h / "uprank.cfg", night % 2 ? "--install" : "-v"},
              h.top.path, {"TZ=UTC"});
    for (const char* made : {"rb/user.new", "rb/others/user.bak", "rb/others/uprank.lock"})
      ASSERT_FALSE(test::Exists(h / made)) << "night " << night << ": " << made;
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_EQ(ReadFile(h / "rb/others/user.dat"), root_users);
}

}  // namespace

namespace {

// Every name a night uses is judged wherever it leads: the report's folder, a
// folder that is not there yet behind root's link, the configuration behind
// a link through another account's link, and a folder name spelt in several
// letter cases in a shared folder.
TEST(UprankControl, WhatANameLeadsToIsJudgedWhereverItLeads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const Host&)> plant;  // the arguments of root's run
    int status;
    std::string err;  // a part of standard error; {h} is the host folder
  } cases[] = {
      {"the report in another account's folder",
       [](const Host& h) {
         test::MakeDirs(h / "nr");
         test::ChownTo(h / "nr", "65534:65534");
         return std::vector<std::string>{"--config", h / "rb.cfg", "--report", h / "nr/report.txt"};
       },
       2, "user.dat: Permission denied"},
      {"a notice folder not there yet, behind root's link, in another account's folder",
       [](const Host& h) {
         test::MakeDirs(h / "n4");
         test::ChownTo(h / "n4", "65534:65534");
         EXPECT_EQ(symlink((h / "n4/msg").c_str(), (h / "rb/msg").c_str()), 0);
         WriteFile(h / "rb.cfg", ReadFile(h / "rb.cfg") + "#IDMSG\r\n1\r\n#IDMSGDIR\r\n" + (h / "rb/msg/") + "\r\n", 0644);
         return std::vector<std::string>{"--config", h / "rb.cfg"};
       },
       2, "user.dat: Permission denied"},
      {"a notice folder not there yet, in another account's folder spelt in another letter case",
       [](const Host& h) {
         test::MakeDirs(h / "a5/bbs");
         test::ChownTo(h / "a5/bbs", "65534:65534");
         WriteFile(h / "rb.cfg", ReadFile(h / "rb.cfg") + "#IDMSG\r\n1\r\n#IDMSGDIR\r\n" + (h / "a5/Bbs/MSG/") + "\r\n", 0644);
         return std::vector<std::string>{"--config", h / "rb.cfg"};
       },
       2, "uprank: ran as nobody"},
      {"the same, the link's target in a folder every account may write",
       [](const Host& h) {
         test::MakeDirs(h / "tmp");
         chmod((h / "tmp").c_str(), 01777);
         EXPECT_EQ(symlink((h / "tmp/msg").c_str(), (h / "rb/msg").c_str()), 0);
         WriteFile(h / "rb.cfg", ReadFile(h / "rb.cfg") + "#IDMSG\r\n1\r\n#IDMSGDIR\r\n" + (h / "rb/msg/") + "\r\n", 0644);
         return std::vector<std::string>{"--config", h / "rb.cfg"};
       },
       5, "{h}tmp/: writable by every account"},
      {"root's configuration behind a link through another account's link",
       [](const Host& h) {
         test::MakeDirs(h / "n6/real");
         EXPECT_EQ(system(("cp " + h / "rb.cfg" + " " + h / "n6/real/uprank.cfg").c_str()), 0);
         EXPECT_EQ(symlink("real", (h / "n6/x").c_str()), 0);
         test::ChownTo(h / "n6", "65534:65534");
         test::ChownTo(h / "n6/real/uprank.cfg", "0:0");
         EXPECT_EQ(symlink((h / "n6/x/uprank.cfg").c_str(), (h / "link.cfg").c_str()), 0);
         return std::vector<std::string>{"--config", h / "link.cfg"};
       },
       2, "user.dat: Permission denied"},
      {"an exact spelling another account planted beside root's folder",
       [](const Host& h) {
         test::MakeDirs(h / "tmp");
         chmod((h / "tmp").c_str(), 01777);
         MakeBoard(h / "tmp/rboard", "0:0");
         MakeBoard(h / "tmp/RBoard", "65534:65534");
         WriteFile(h / "case.cfg", std::string(test::kRules) + "#UDDIR\r\n" + (h / "tmp/RBoard/others/") +
                                       "\r\n#UDOUTPUT\r\n" + (h / "case.new") + "\r\n", 0644);
         return std::vector<std::string>{"--config", h / "case.cfg"};
       },
       0, ""},
      {"two other accounts' spellings of one folder",
       [](const Host& h) {
         test::MakeDirs(h / "tmp");
         chmod((h / "tmp").c_str(), 01777);
         MakeBoard(h / "tmp/bbs", "1:1");
         MakeBoard(h / "tmp/BBS", "65534:65534");
         WriteFile(h / "case.cfg", std::string(test::kRules) + "#UDDIR\r\nC:" + (h / "tmp/Bbs/others/") +
                                       "\r\n#UDOUTPUT\r\n" + (h / "case.new") + "\r\n", 0644);
         return std::vector<std::string>{"--config", h / "case.cfg"};
       },
       5, "cannot be judged (a folder name spelt by several accounts in several letter cases)"},
  };
  for (const Case& c : cases) {
    Host h;
    MakeBoard(h / "rb", "0:0");
    RootConfig(h / "rb.cfg", h / "rb");
    const std::string users = ReadFile(h / "rb/others/user.dat");
    const std::vector<std::string> args = c.plant(h);
    const test::RunResult r = RootRun(h, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    std::string err = c.err;
    if (size_t at = err.find("{h}"); at != std::string::npos) err.replace(at, 3, h.top.path);
    EXPECT_NE(r.err.find(err), std::string::npos) << c.what << ": " << r.err;
    // Root's board and files as they were; nothing of root's in another's folder.
    EXPECT_EQ(ReadFile(h / "rb/others/user.dat"), users) << c.what;
    EXPECT_FALSE(test::Exists(h / "nr/report.txt") && OwnerUid(h / "nr/report.txt") == 0) << c.what;
    EXPECT_FALSE(test::Exists(h / "n4/msg")) << c.what;
    EXPECT_FALSE(test::Exists(h / "tmp/msg")) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(h / "case.new").size(), ReadFile(h / "tmp/rboard/others/user.dat").size()) << c.what;
    }
  }
}

}  // namespace

namespace {

struct GroupAndMode {
  gid_t gid;
  mode_t mode;
};

GroupAndMode GroupModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {static_cast<gid_t>(-1), 0};
  return {st.st_gid, st.st_mode & 07777};
}

// A setgid folder gives new files its group: the copy, a new log and the
// export of a user file of another group take the user file's group, or,
// where the run's account may not give it, lose their group's bits.
TEST(UprankControl, ASetgidFolderMakesNoCopyReadableByItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    std::string folder_owner, user_file_owner;
    bool as_nobody;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {"root's board", "0:65534", "0:0", false, 0, 0640},
      {"the account's, its own group", "65534:1", "65534:65534", true, 65534, 0640},
      {"the account's, a group it is not in", "65534:65534", "65534:1", true, 65534, 0600},
  };
  for (const Case& c : cases) {
    Host h;
    MakeBoard(h / "b", c.user_file_owner);
    test::ChownTo(h / "b", c.folder_owner);
    test::ChownTo(h / "b/others/user.dat", c.user_file_owner);
    test::ChownTo(h / "b/others/person.dat", c.user_file_owner);
    ASSERT_EQ(chmod((h / "b/others").c_str(), 02755), 0);
    RootConfig(h / "b/uprank.cfg", h / "b", "#LOG\r\n1\r\n");
    WriteFile(h / "b/uprank.cfg", ReadFile(h / "b/uprank.cfg") + "#UDOUTPUT\r\n" + (h / "b/others/user.new") + "\r\n", 0644);
    test::ChownTo(h / "b/uprank.cfg", c.folder_owner);
    const std::vector<std::string> uprank = {test::UprankBinary(), "--config", h / "b/uprank.cfg", "--log",
                                             h / "b/others/uprank.log"};
    std::vector<std::string> argv = uprank;
    if (c.as_nobody) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    test::RunResult r = test::Run(argv, h.top.path, {"TZ=UTC"});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    std::vector<std::string> exp = {test::UsrexpBinary(), "-C", h / "b/others"};
    if (c.as_nobody) exp.insert(exp.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    r = test::Run(exp, h.top.path);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (const char* made : {"b/others/user.new", "b/others/uprank.log", "b/others/userlist.csv"}) {
      const GroupAndMode g = GroupModeOf(h / made);
      EXPECT_EQ(g.gid, c.gid) << c.what << ": " << made;
      EXPECT_EQ(g.mode, c.mode) << c.what << ": " << made;
    }
  }
}

}  // namespace

namespace {

// A log the account may write in a folder it may not: no lock file there, and
// a lock on the log itself any reader could hold against every night, so the
// night and its dry run are refused with the mend; a log of its own folder is
// fine.
TEST(UprankControl, ALogWhoseFolderHoldsNoLockFileIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Host h;
  MakeBoard(h / "b", "65534:65534");
  RootConfig(h / "b/uprank.cfg", h / "b", "#LOG\r\n1\r\n");
  test::ChownTo(h / "b/uprank.cfg", "65534:65534");
  test::MakeDirs(h / "logs");
  WriteFile(h / "logs/uprank.log", "older nights\r\n", 0644);
  test::ChownTo(h / "logs/uprank.log", "65534:65534");
  for (const char* mode : {"--dry-run", ""}) {
    std::vector<std::string> args = {"--log", h / "logs/uprank.log"};
    if (*mode) args.push_back(mode);
    const test::RunResult r = RootRun(h, h / "b/uprank.cfg", args);
    EXPECT_EQ(r.status, 5) << mode << ": " << r.err;
    EXPECT_NE(r.err.find((h / "logs/uprank.log") + ": its folder cannot hold the lock file uprank.lock"), std::string::npos)
        << mode << ": " << r.err;
  }
  EXPECT_EQ(ReadFile(h / "logs/uprank.log"), "older nights\r\n");
  EXPECT_FALSE(test::Exists(h / "b/user.new"));
  const test::RunResult r = RootRun(h, h / "b/uprank.cfg", {"--log", h / "b/uprank.log"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
