// The real uprank in a temporary directory: exact console output, exit
// status, error stream and every file it writes or must leave alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

using test::ReadFile;
using test::TempDir;
using test::UserSpec;
using test::WriteFile;

const std::string kBanner = "UPRANK.EXE Ver.0.7\r\n";

struct Board {
  TempDir dir;
  Board(const std::string& config, const std::string& users, mode_t user_mode = 0640) {
    test::MakeDirs(dir / "others");
    WriteFile(dir / "uprank.cfg", config);
    WriteFile(dir / "others/user.dat", users, user_mode);
  }
};

std::vector<UserSpec> ThreeUsers() {
  UserSpec a;
  a.id = "SYSOP";
  a.handle = "Operator";
  a.flags = 0x0001;
  UserSpec b;
  b.id = "A1";
  b.handle = "abcdefghijklmnopqrstuvwxy";  // cut to 16 in the report
  b.flags = 0x0201;
  b.access = 65535;
  UserSpec c;
  c.id = "LONGID12";
  c.handle = "";
  c.flags = 0;
  return {a, b, c};
}

TEST(UprankRun, DefaultsCopyEveryWholeRecordAndReportEachUser) {
  std::string users = test::UserFile(ThreeUsers());
  Board board("", users + std::string(50, '\x77'));  // a trailing partial record
  test::RunResult r = test::RunUprank(board.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner +
                       "   SYSOP Operator              0 : [O-------:--------]->[O-------:--------]\r\n"
                       "      A1 abcdefghijklmnop      0 : [O-------:-O------]->[O-------:-O------]\r\n"
                       "LONGID12                       0 : [--------:--------]->[--------:--------]\r\n");
  EXPECT_EQ(ReadFile(board.dir / "user.new"), users);
  EXPECT_EQ(test::ModeOf(board.dir / "others/user.dat"), 0640u);
  EXPECT_EQ(test::ModeOf(board.dir / "user.new"), 0640u);
  EXPECT_FALSE(test::Exists(board.dir / "uprank.log"));
}

TEST(UprankRun, EmptyUserFileGivesTheBannerAndAnEmptyOutput) {
  Board board("", "");
  test::RunResult r = test::RunUprank(board.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_TRUE(test::Exists(board.dir / "user.new"));
  EXPECT_EQ(ReadFile(board.dir / "user.new"), "");
}

TEST(UprankRun, OutputModeFollowsTheUserFileNotTheUmask) {
  Board board("", test::UserFile(ThreeUsers()), 0600);
  WriteFile(board.dir / "user.new", "old contents", 0666);
  test::RunResult r = test::RunUprank(board.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::ModeOf(board.dir / "user.new"), 0600u);
  EXPECT_EQ(test::ModeOf(board.dir / "others/user.dat"), 0600u);
}

TEST(UprankRun, FailuresStopWithTheirMessageAndStatus) {
  struct Case {
    const char* what;
    std::string config;
    bool with_config, with_users;
    std::string err;
    int status;
  } cases[] = {
      {"missing user file", "", true, false, "\aothers\\user.dat not found.\r\n", 2},
      {"missing configuration", "", false, true, "\aUPRANK.CFG not found.\r\n", 2},
      {"bad number", "#ACCWEIT\r\n12abc\r\n", true, true, "\a\r\nInvalid numeric format\r\n", 106},
      {"missing output directory", "#UDOUTPUT\r\nnodir\\user.new\r\n", true, true, "\a\r\nPath not found\r\n", 3},
      {"output over the user file", "#UDOUTPUT\r\nothers\\USER.DAT\r\n", true, true, "\a\r\nFile access denied\r\n", 5},
      {"output over the person file", "#UDOUTPUT\r\nothers\\person.dat\r\n", true, true, "\a\r\nFile access denied\r\n", 5},
      {"output to a full disk", "#UDOUTPUT\r\n/dev/full\r\n", true, true, "\a\r\nDisk full\r\n", 101},
      {"missing person file", "#AGEFLG\r\n3\r\n", true, true, "\aothers\\person.dat not found.\r\n", 2},
      {"a user file that is a directory", "#UDDIR\r\nothers\\user.dat\\..\\dir\r\n", true, true,
       "\aothers\\user.dat\\..\\dir\\user.dat not found.\r\n", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::MakeDirs(dir / "others/dir/user.dat");
    std::string users = test::UserFile(ThreeUsers());
    if (c.with_users) WriteFile(dir / "others/user.dat", users, 0640);
    if (std::string(c.what) == "output over the person file") WriteFile(dir / "others/person.dat", "p");
    if (c.with_config) WriteFile(dir / "uprank.cfg", c.config);
    test::RunResult r = test::RunUprank(dir);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The output is buffered, so a full disk shows only when the buffer goes out.
    if (c.status != 101) {
      EXPECT_EQ(r.out, kBanner) << c.what;
    }
    if (c.with_users) {
      EXPECT_EQ(ReadFile(dir / "others/user.dat"), users) << c.what;
      EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0640u) << c.what;
    }
  }
}

TEST(UprankRun, ADosConfigurationFindsUpperCaseFilesThroughADrivePath) {
  TempDir dir;
  test::MakeDirs(dir / "BBS/USERS");
  UserSpec u;
  u.access = 600;
  u.flags = 1;
  WriteFile(dir / "BBS/USERS/USER.DAT", test::UserFile({u}));
  std::string dos_dir = "D:" + dir.path + "bbs\\users";
  for (char& ch : dos_dir)
    if (ch == '/') ch = '\\';
  WriteFile(dir / "UPRANK.CFG", "#UDDIR\r\n" + dos_dir + "\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n500\r\n");
  test::RunResult r = test::RunUprank(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "   SYSOP Operator            600 : [O-------:--------]->[O--O----:--------]\r\n");
}

TEST(UprankRun, AnInterruptionMidRunRestoresTheModeAndExitsWith128PlusTheSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    test::MakeDirs(dir / "others");
    WriteFile(dir / "uprank.cfg", "");
    std::vector<UserSpec> many(20000);
    WriteFile(dir / "others/user.dat", test::UserFile(many), 0640);
    std::string copy = dir / "uprank";
    test::WriteFile(copy, ReadFile(test::UprankBinary()), 0755);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // Standard output is a pipe nobody reads: the run blocks part way through.
      dup2(pipefd[1], 1);
      close(pipefd[0]);
      if (chdir(dir.path.c_str()) != 0) _exit(127);
      execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipefd[1]);
    for (int i = 0; i < 500 && test::ModeOf(dir / "others/user.dat") != 0440u; ++i) usleep(10000);
    EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0440u);  // no write bit during the run
    usleep(50000);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipefd[0]);
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0640u) << sig;
  }
}

// Runs `command` in `dir` with `ro` made a read-only file system (a private
// mount in a user namespace); false when the host does not allow that.
bool RunOnReadOnlyMount(const TempDir& dir, const std::string& command, test::RunResult* r) {
  test::MakeDirs(dir / "ro");
  *r = test::Run({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o ro tmpfs ro 2>/dev/null || exit 99; exec " + command},
                 dir.path);
  return r->status != 99 && !(r->status == 1 && r->err.find("unshare") != std::string::npos);
}

TEST(UprankRun, OutputOnAReadOnlyFileSystemIsWriteProtected) {
  Board board("#UDOUTPUT\r\nro\\user.new\r\n", test::UserFile(ThreeUsers()));
  test::WriteFile(board.dir / "uprank", ReadFile(test::UprankBinary()), 0755);
  test::RunResult r;
  if (!RunOnReadOnlyMount(board.dir, "./uprank", &r)) GTEST_SKIP() << "no user namespaces here";
  EXPECT_EQ(r.status, 150);
  EXPECT_EQ(r.err, "\a\r\nDisk is write-protected\r\n");
  EXPECT_EQ(test::ModeOf(board.dir / "others/user.dat"), 0640u);
}

}  // namespace
