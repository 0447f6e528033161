// SPDX-License-Identifier: MIT
// The dry run as a preflight: on a real small file system (a tmpfs of a few
// pages in a private mount namespace) it warns where the night's copy,
// notices or change log do not fit, and the night then meets the full disk.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

std::vector<UserSpec> Users(int n) {
  std::vector<UserSpec> users;
  for (int i = 0; i < n; ++i) users.push_back(UserSpec{.id = "U" + std::to_string(i), .access = 5});
  return users;
}

TEST(UprankPreflight, ADryRunWarnsWhereTheNightDoesNotFit) {
  struct Case {
    const char* what;
    std::string config;
    int users;
    const char* mount;    // the folder made a small file system, its size, and how much of it is taken
    std::string warning;  // "@" for the board's folder
    int night;            // the real run's status after it
  } cases[] = {
      {"notices past the room of two pages", "#IDMSG\r\n1\r\n", 3, "msg/usr size=8k",
       "uprank: warning: the run would write 12288 bytes on the file system of msg/usr/ (from the folder the run "
       "starts in, here @): the notices 12288 bytes more, 3 new; it has 8192 bytes free, so the run would stop with "
       "\"Disk full\" (101)\r\n",
       101},
      {"notices past the file names left", "#IDMSG\r\n1\r\n", 5, "msg/usr size=1m,nr_inodes=4",
       "uprank: warning: the run would write 20480 bytes in 5 new files on the file system of msg/usr/ (from the "
       "folder the run starts in, here @): the notices 20480 bytes more, 5 new; it has 1048576 bytes and 3 file "
       "names free, so the run would stop with \"Disk full\" (101)\r\n",
       101},
      {"notices that fit", "#IDMSG\r\n1\r\n", 3, "msg/usr size=64k", "", 0},
      {"notices on a file system nearly full", "#IDMSG\r\n1\r\n", 3, "msg/usr size=64k fill=57344",
       "uprank: warning: the run would write 12288 bytes on the file system of msg/usr/ (from the folder the run "
       "starts in, here @): the notices 12288 bytes more, 3 new; it has 8192 bytes free, so the run would stop with "
       "\"Disk full\" (101)\r\n",
       101},
      {"the copy past the room", "#UDOUTPUT\r\nout\\user.new\r\n", 100, "out size=8k",
       "uprank: warning: the run would write 12288 bytes on the file system of out/ (from the folder the run starts "
       "in, here @): the copy 9800 bytes; it has 8192 bytes free, so the run would stop with \"Disk full\" "
       "(101)\r\n",
       101},
      {"a copy that fits, the log elsewhere", "#LOG\r\n1\r\n#UDOUTPUT\r\nout\\user.new\r\n", 40, "out size=8k", "",
       0},
  };
  for (const Case& c : cases) {
    Board b(test::kRules + c.config, Users(c.users));
    test::MakeDirs(b / "msg/usr");
    test::MakeDirs(b / "out");
    test::UprankCopy(b.dir);
    const std::string mount = c.mount;
    const std::string folder = mount.substr(0, mount.find(' '));
    std::string options = mount.substr(mount.find(' ') + 1), fill = "true";
    if (const size_t at = options.find(" fill="); at != std::string::npos) {
      fill = "head -c " + options.substr(at + 6) + " /dev/zero > " + folder + "/fill";
      options.erase(at);
    }
    test::RunResult r = test::Run(
        {"unshare", "-rm", "sh", "-c",
         "mount -t tmpfs -o mode=0755," + options + " tmpfs " + folder +
             " 2>/dev/null || exit 99; " + fill + "; ./uprank -n > /dev/null 2> dry.err; echo $? > dry.status; exec ./uprank "
             "> /dev/null"},
        b.dir.path);
    if (r.status == 99 || r.err.find("unshare") != std::string::npos) GTEST_SKIP() << "no private mounts here";
    std::string warning = c.warning;
    if (size_t at = warning.find('@'); at != std::string::npos)
      warning.replace(at, 1, b.dir.path.substr(0, b.dir.path.size() - 1));
    EXPECT_EQ(ReadFile(b / "dry.err"), warning + "uprank: dry run: nothing was written\r\n") << c.what;
    EXPECT_EQ(ReadFile(b / "dry.status"), "0\n") << c.what;  // a warning: the dry run's status is the checks'
    EXPECT_EQ(r.status, c.night) << c.what << r.err;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
  }
}

}  // namespace
