// SPDX-License-Identifier: MIT
// The real uprank's names: each output keeps to its own name from the start
// (the copy, written under no name, takes its name only at the end), a
// failure removes only what the run made, and where a folder holds several
// letter-case forms of a name the one spelt as asked wins, else the first in
// byte order, for every kind of name, in a small folder and in one large
// enough to be listed in parts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

const std::string kFrozen = "1995-03-07 09:05:01";
const std::string kHeading = "\r\nFlag change report. [1995/03/07 09:05:01]\r\n";

UserSpec User(const std::string& id, uint16_t access = 0) {
  UserSpec u;
  u.id = id;
  u.handle = "h" + id;
  u.access = access;
  return u;
}

// Every file under the board, by path relative to it, with its bytes.
std::map<std::string, std::string> Files(const Board& b) {
  std::map<std::string, std::string> files;
  test::RunResult r = test::Run({"find", ".", "-type", "f", "-not", "-name", "uprank"}, b.dir.path);
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string path = r.out.substr(at + 2, end - at - 2);
    files[path] = ReadFile(b / path);
    at = end + 1;
  }
  return files;
}

TEST(UprankNames, NoOutputTakesTheCopysNameAndAFailureRemovesNothingThatWasThere) {
  const std::string notices = "#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\\\r\n";
  const std::string log = "#LOG\r\n1\r\n#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n1\r\n";
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> args;
    std::map<std::string, std::string> before;  // files made before the run, beside the board's own
    int status;
    std::string err;  // "@" stands for the board's folder
  } cases[] = {
      {"the copy named as the first user's notice", notices + "#UDOUTPUT\r\nmsg\\A.MSG\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  msg/A.MSG: the same file as the copy\r\n"},
      {"as a middle user's notice", notices + "#UDOUTPUT\r\nmsg\\B.MSG\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  msg/B.MSG: the same file as the copy\r\n"},
      {"as the last user's, in another letter case", notices + "#UDOUTPUT\r\nmsg\\c.msg\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  msg/C.MSG: the same file as the copy\r\n"},
      {"as a notice, with --install", notices + "#UDOUTPUT\r\nmsg\\B.MSG\r\n", {"--install"}, {}, 5,
       "\a\r\nFile access denied\r\n  msg/B.MSG: the same file as the copy\r\n"},
      {"through a folder link", notices + "#UDOUTPUT\r\nlink\\A.MSG\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  msg/A.MSG: the same file as the copy\r\n"},
      {"as a new log", log + "#UDOUTPUT\r\nuprank.log\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  @uprank.log: the same file as the copy\r\n"},
      {"as an existing log", log + "#UDOUTPUT\r\nuprank.log\r\n", {}, {{"uprank.log", "every night\r\n"}}, 5,
       "\a\r\nFile access denied\r\n  uprank.log: the same file as @uprank.log\r\n"},
      {"as an existing log in another letter case", log + "#UDOUTPUT\r\nUPRANK.LOG\r\n", {},
       {{"uprank.log", "every night\r\n"}}, 5,
       "\a\r\nFile access denied\r\n  uprank.log: the same file as @uprank.log\r\n"},
      {"as the person file", "#UDOUTPUT\r\nothers\\PERSON.DAT\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  others/person.dat: the same file as the person file\r\n"},
      {"as the configuration", "#UDOUTPUT\r\nUPRANK.CFG\r\n", {}, {}, 5,
       "\a\r\nFile access denied\r\n  uprank.cfg: the same file as the configuration\r\n"},
      {"as a folder", "#UDOUTPUT\r\nothers\\\r\n", {}, {}, 3,
       "\a\r\nPath not found\r\n  others/: no file name in the path\r\n"},
      {"yesterday's copy, with notices elsewhere", notices, {}, {{"user.new", "yesterday's copy"}}, 0, ""},
  };
  for (const Case& c : cases) {
    for (bool dry : {false, true}) {
      Board b(c.config, {User("A", 2), User("B", 2), User("C", 2)}, std::vector<test::PersonSpec>{{}, {}, {}});
      test::MakeDirs(b / "msg");
      ASSERT_EQ(symlink("msg", (b / "link").c_str()), 0);
      for (const auto& [path, bytes] : c.before) WriteFile(b / path, bytes);
      const std::map<std::string, std::string> before = Files(b);
      std::vector<std::string> args = c.args;
      if (dry) args = {"--dry-run"};
      test::RunResult r = test::RunUprank(b.dir, kFrozen, args);
      std::string err = c.err;
      if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, b.dir.path);
      if (dry && c.status == 0) err += "uprank: dry run: nothing was written\r\n";
      const bool installs = std::find(args.begin(), args.end(), "--install") != args.end();
      if (installs && c.status != 0) err += "uprank: --install cut short: nothing installed; others/user.dat is as it was\r\n";
      const std::string what = std::string(c.what) + (dry ? " (dry run)" : "");
      EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
      EXPECT_EQ(r.err, err) << what;
      const std::map<std::string, std::string> after = Files(b);
      if (dry || c.status != 0) {
        // A refusal comes before anything is written but the notices of the
        // users before it; every file that was there is as it was.
        for (const auto& [path, bytes] : before)
          EXPECT_EQ(after.count(path) ? after.at(path) : "(gone)", bytes) << what << ": " << path;
        for (const auto& [path, bytes] : after)
          EXPECT_TRUE(before.count(path) || (!dry && (path.rfind("msg/", 0) == 0 || path.ends_with("uprank.lock"))))
              << what << ": made " << path;
      } else {
        EXPECT_EQ(test::FlagWords(after.at("user.new")).size(), 3u) << what;
      }
    }
  }
}

TEST(UprankNames, AFailedRunLeavesNoEarlierCopyAndNoEarlierFileIsTakenForOne) {
  // The copy of yesterday goes once today's exists; a run killed from then on
  // leaves none. The user file and its folder are read as they are.
  Board b("#IDMSG\r\n1\r\n", {User("A", 2)});  // no notice folder: the run fails at the first notice
  WriteFile(b / "user.new", "yesterday's copy");
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(test::Exists(b / "user.new"));
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
}

// A folder large enough (over 128 KiB on ext4) to be listed in parts where
// several processors may run.
void Fill(const std::string& folder) {
  for (int i = 0; i < 7000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "%s/filler-name-%06d.tmp", folder.c_str(), i);
    WriteFile(name, "");
  }
}

TEST(UprankNames, TheExactSpellingWinsElseTheFirstVariantInByteOrder) {
  const std::string config =
      "#PROFFLG\r\n1\r\n#PROFSIZE\r\n1\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\\\r\n#UDOUTPUT\r\nUser.New\r\n"
      "#LOG\r\n1\r\n";
  const std::string users = test::UserFile({User("ab")});
  const std::string other_users = test::UserFile({User("ab"), User("xx")});
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string profile_read;  // the flag word tells which was read
    std::string notice, copy, log, user_file;  // the names written or read
  } cases[] = {
      {"exact and a variant before it",
       {{"profile/ab.PRF", "12345"}, {"profile/AB.Prf", ""}, {"msg/ab.MSG", "old"}, {"msg/AB.Msg", "old"},
        {"User.New", "old"}, {"USER.New", "old"}, {"Uprank.Log", "old"}, {"uprank.log", "old"},
        {"others/User.Dat", other_users}, {"others/user.dat", users}},
       "set", "msg/ab.MSG", "User.New", "uprank.log", "others/user.dat"},
      {"variants only",
       {{"profile/Ab.prf", ""}, {"profile/AB.Prf", "12345"}, {"profile/aB.pRF", ""}, {"msg/Ab.msg", "old"},
        {"msg/AB.Msg", "old"}, {"USER.new", "old"}, {"User.NEW", "old"}, {"uprank.Log", "old"},
        {"UPRANK.Log", "old"}, {"others/user.Dat", other_users}, {"others/USER.Dat", users}},
       "set", "msg/AB.Msg", "USER.new", "UPRANK.Log", "others/USER.Dat"},
      {"several variants, the first of them empty",
       {{"profile/Ab.prf", "12345"}, {"profile/AB.Prf", ""}, {"profile/ab.pRF", "12345"}, {"msg/ab.Msg", "old"},
        {"msg/aB.MSG", "old"}, {"user.NEW", "old"}, {"USER.NEW", "old"}, {"UPRANK.log", "old"},
        {"UPRANK.LOG", "old"}, {"others/USER.DAT", users}, {"others/user.DAT", other_users}},
       "clear", "msg/aB.MSG", "USER.NEW", "UPRANK.LOG", "others/USER.DAT"},
  };
  for (bool large : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (large ? " (large folders)" : "");
      Board b(config, {});
      unlink(b.user_file().c_str());
      for (const char* folder : {"profile", "msg"}) test::MakeDirs(b / folder);
      if (large)
        for (const char* folder : {".", "others", "profile", "msg"}) Fill(b / folder);
      for (const auto& [path, bytes] : c.files) WriteFile(b / path, bytes);
      test::RunResult r = test::RunUprank(b.dir, kFrozen);
      ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
      // One report line: the user file of one record was the one read.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << what;
      const uint16_t flags = c.profile_read == "set" ? 0x0003 : 0x0001;
      EXPECT_EQ(test::FlagWords(ReadFile(b / c.copy)), std::vector<uint16_t>{flags}) << what;
      EXPECT_NE(ReadFile(b / c.notice), "old") << what;
      EXPECT_NE(ReadFile(b / c.log), "old") << what;
      // Every other form is as it was.
      for (const auto& [path, bytes] : c.files) {
        if (path == c.notice || path == c.copy || path == c.log) continue;
        EXPECT_EQ(ReadFile(b / path), bytes) << what << ": " << path;
      }
    }
  }
}

}  // namespace

namespace {

TEST(UprankNames, TheConfigurationAndThePersonFileFollowTheSameRule) {
  // The age rule reads the person file: who is 25 shows which one was read.
  const std::string config = "#AGEFLG\r\n5\r\n#AGE\r\n25\r\n";
  const std::string other = "#ACCWEIT\r\n9\r\n";  // a configuration that sets no age flag
  const std::string young = test::PersonFile({{.birthday = "99/01/01"}});
  const std::string old = test::PersonFile({{.birthday = "50/01/01"}});
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    uint16_t flags;  // bit 5 set: the age rule read the old one from the right configuration
  } cases[] = {
      {"exact and a variant before it", {{"uprank.cfg", config}, {"UPRANK.Cfg", other}, {"others/person.dat", old},
                                         {"others/PERSON.Dat", young}}, 0x0021},
      {"variants only, the first in byte order", {{"Uprank.cfg", other}, {"UPRANK.CFG", config},
                                                  {"others/person.DAT", young}, {"others/PERSON.DAT", old}}, 0x0021},
  };
  for (const Case& c : cases) {
    Board b("", {UserSpec{}});
    unlink((b / "uprank.cfg").c_str());
    for (const auto& [path, bytes] : c.files) WriteFile(b / path, bytes);
    const test::RunResult r = test::RunUprank(b.dir, kFrozen);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(test::FlagWords(ReadFile(b / "user.new")), std::vector<uint16_t>{c.flags}) << c.what;
  }
}

}  // namespace
