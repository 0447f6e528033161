// SPDX-License-Identifier: MIT
// An undo for a bad night: --rollback after a good night, after a sign-up,
// after a plain run and twice; --backups over several nights; and the
// summary a script reads (--summary --json, read back by python3).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/clean_up.h"
#include "host/process.h"
#include "tests/fault_injection.h"
#include "tests/test_support.h"
#include "updater/summary_json.h"
#include "updater/update_run.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

const std::vector<UserSpec> kUsers = {UserSpec{}, UserSpec{.id = "U2", .access = 3}, UserSpec{.id = "U3", .access = 9}};

// The board's folder as `ls` shows it, names only, the lock file aside.
std::string Listing(const Board& b) {
  return test::Run({"sh", "-c", "ls others | grep -v '^uprank.lock$'"}, b.dir.path).out;
}

void SignUp(const Board& b, const std::string& id) {
  WriteFile(b.user_file(), ReadFile(b.user_file()) + test::UserFile({UserSpec{.id = id, .access = 7}}), 0640);
}

uid_t OwnerOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(UprankRollback, AGoodNightIsPutBackByteForByteWithItsModeAndOwner) {
  Board b(test::kRules, kUsers);
  // The user file's owner is another account's (root's install keeps it).
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(b.user_file().c_str(), 4321, 4321), 0);
  }
  ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
  const std::string installed = ReadFile(b.user_file());
  ASSERT_NE(installed, b.users);
  EXPECT_EQ(Listing(b), "uprank.installed\nuser.bak\nuser.dat\n");
  EXPECT_EQ(test::ModeOf(b / "others/uprank.installed"), 0600u);
  const test::RunResult r = test::RunUprank(b.dir, "", {"--rollback"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // no banner: nothing is run
  // (The folder is root's, the file another's: its write bits stay, as in a run.)
  EXPECT_EQ(r.err, std::string(root ? "The write permission of others/user.dat stays as it is during the run: its "
                                      "owner does not own its folder.\r\n"
                                    : "") +
                       "uprank: put others/user.bak back as others/user.dat (the copy --install had put there is "
                       "gone)\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  if (root) {
    EXPECT_EQ(OwnerOf(b.user_file()), 4321u);
  }
  // The record went with the copy: a second rollback changes nothing.
  EXPECT_EQ(Listing(b), "user.dat\n");
  const test::RunResult again = test::RunUprank(b.dir, "", {"--rollback"});
  EXPECT_EQ(again.status, 75);
  EXPECT_EQ(again.err, "uprank: others/uprank.installed is not there: no --install of this account's is on record; "
                       "nothing rolled back\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), b.users);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(UprankRollback, AChangeSinceTheInstallIsNeverRolledBack) {
  struct Case {
    const char* what;
    void (*after)(const Board&);
  } cases[] = {
      {"a sign-up", [](const Board& b) { SignUp(b, "NEWBIE"); }},
      {"one byte of a password", [](const Board& b) {
         std::string bytes = ReadFile(b.user_file());
         bytes[20] ^= 1;
         WriteFile(b.user_file(), bytes, 0640);
       }},
      {"the copy of other rules put in place by hand", [](const Board& b) {
         WriteFile(b / "uprank.cfg", "#ACCWEIT\r\n1\r\n#L2FLG\r\n5\r\n#L2POINT\r\n1\r\n");
         ASSERT_EQ(test::RunUprank(b.dir).status, 0);
         ASSERT_EQ(rename((b / "user.new").c_str(), b.user_file().c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    Board b(test::kRules + std::string("#ACCWEIT\r\n2\r\n"), kUsers);
    ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
    SignUp(b, "FIRST");  // the night after: the user file moved on ...
    ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);  // ... and another install
    c.after(b);
    const std::string user = ReadFile(b.user_file()), backup = ReadFile(b / "others/user.bak");
    const test::RunResult r = test::RunUprank(b.dir, "", {"--rollback"});
    EXPECT_EQ(r.status, 75) << c.what;
    EXPECT_EQ(r.err, "uprank: others/user.dat is not the copy --install put there (it changed since); nothing rolled "
                     "back\r\n")
        << c.what;
    EXPECT_EQ(ReadFile(b.user_file()), user) << c.what;
    EXPECT_EQ(ReadFile(b / "others/user.bak"), backup) << c.what;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << c.what;
    EXPECT_EQ(Listing(b), "uprank.installed\nuser.bak\nuser.dat\n") << c.what;
  }
}

TEST(UprankRollback, ARollbackWaitsForNoRunAndTakesNoneOfAnothers) {
  Board b(test::kRules, kUsers);
  ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
  const std::string installed = ReadFile(b.user_file());
  test::UprankCopy(b.dir);
  // Another run holds the board: nothing is changed.
  const test::RunResult r = test::Run({"flock", "others/uprank.lock", "./uprank", "--rollback"}, b.dir.path);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(ReadFile(b.user_file()), installed);
  // No backup: named as any missing file.
  ASSERT_EQ(unlink((b / "others/user.bak").c_str()), 0);
  const test::RunResult none = test::RunUprank(b.dir, "", {"--rollback"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "\auser.bak not found.\r\n  others/user.bak: No such file or directory\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), installed);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  // A record of another's making is not taken.
  ASSERT_EQ(chmod((b / "others/uprank.installed").c_str(), 0666), 0);
  WriteFile(b / "others/user.bak", b.users, 0640);
  EXPECT_EQ(test::RunUprank(b.dir, "", {"--rollback"}).err,
            "uprank: others/uprank.installed is not a record this account wrote; nothing rolled back\r\n");
  EXPECT_EQ(ReadFile(b.user_file()), installed);
}

// How many counted operations the child's run made, written as it ends.
std::string g_count_path;
void WriteCount() {
  const std::string n = std::to_string(test::CountedOperations());
  if (FILE* f = std::fopen(g_count_path.c_str(), "w")) {
    std::fputs(n.c_str(), f);
    std::fclose(f);
  }
}

void RollBack() {
  UpdateOptions options;
  options.rollback = true;
  xRunUpdater(options);
}

// Each file operation of a rollback made to fail in turn, once and from then
// on: the user file is always whole, either the installed copy (the status
// not 0, the record kept for another try) or the backup (status 0), its mode
// back, and a second try after a failure puts the backup back.
TEST(UprankRollback, AFailureAtAnyStepLeavesOneWholeUserFile) {
  Board b(test::kRules, kUsers);
  ASSERT_EQ(test::RunUprank(b.dir, "", {"--install"}).status, 0);
  const std::string installed = ReadFile(b.user_file()), backup = ReadFile(b / "others/user.bak");
  const std::string record = ReadFile(b / "others/uprank.installed");
  const auto reset = [&] {
    WriteFile(b.user_file(), installed, 0640);
    WriteFile(b / "others/user.bak", backup, 0640);
    WriteFile(b / "others/uprank.installed", record, 0600);
  };
  const std::string program = b / "uprank";
  g_count_path = b / ".count";
  test::RunResult clean = test::RunInChild(b.dir.path, program, [] {
    host::AddUndo(WriteCount);
    test::ArmFault({});
  }, RollBack);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(ReadFile(b.user_file()), backup);
  const long long operations = std::atoll(ReadFile(b / ".count").c_str());
  ASSERT_GT(operations, 10);
  for (bool sticky : {false, true}) {
    for (long long k = 1; k <= operations; ++k) {
      reset();
      const test::RunResult r = test::RunInChild(b.dir.path, program, [&] {
        test::ArmFault({.fail_at = k, .error = EIO, .sticky = sticky});
      }, RollBack);
      const std::string user = ReadFile(b.user_file());
      EXPECT_TRUE(user == installed || user == backup) << "operation " << k;
      // (A fault that stays keeps the mode from being put back: the next run does it, from the record.)
      if (!sticky) {
        EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << "operation " << k;
      }
      if (r.status == 0) {  // a failure that changes nothing of it (a record removed or not)
        EXPECT_EQ(user, backup) << "operation " << k;
        continue;
      }
      EXPECT_NE(r.err, "") << "operation " << k;
      // The next try, without a fault, does what is left: the rollback where
      // nothing was done, nothing where it was (the backup is the user file
      // already).
      const test::RunResult again = test::RunInChild(b.dir.path, program, nullptr, RollBack);
      if (user == installed) {
        EXPECT_EQ(again.status, 0) << "operation " << k << ": " << again.err;
      } else {  // the backup's name is gone with it, or the record no longer fits
        EXPECT_TRUE(again.status == 2 || again.status == 75) << "operation " << k << ": " << again.err;
      }
      EXPECT_EQ(ReadFile(b.user_file()), backup) << "operation " << k;
      EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << "operation " << k;
    }
  }
}

TEST(UprankRollback, BackupsKeepTheLastNightsNamedSoTheySort) {
  Board b(test::kRules, kUsers);
  std::vector<std::string> before;  // the user file before each night
  for (int night = 1; night <= 4; ++night) {
    SignUp(b, test::Numbered("N", night));
    before.push_back(ReadFile(b.user_file()));
    const test::RunResult r = test::RunUprank(b.dir, "", {"--install", "--backups", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(Listing(b), "uprank.installed\nuser.bak\nuser.bak.01\nuser.bak.02\nuser.dat\n");
  EXPECT_EQ(ReadFile(b / "others/user.bak"), before[3]);
  EXPECT_EQ(ReadFile(b / "others/user.bak.01"), before[2]);
  EXPECT_EQ(ReadFile(b / "others/user.bak.02"), before[1]);
  for (const char* name : {"user.bak", "user.bak.01", "user.bak.02"})
    EXPECT_EQ(test::ModeOf(b / ("others/" + std::string(name))), 0640u) << name;
  // The default keeps today's one name.
  Board one(test::kRules, kUsers);
  for (int night = 1; night <= 2; ++night) {
    SignUp(one, test::Numbered("N", night));
    ASSERT_EQ(test::RunUprank(one.dir, "", {"--install"}).status, 0);
  }
  EXPECT_EQ(Listing(one), "uprank.installed\nuser.bak\nuser.dat\n");
  // The options' words.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--backups", "3"}, {"--install", "--backups", "0"}, {"--install", "--backups", "x"},
        {"--install", "--backups", "100"}, {"--json"}, {"--rollback", "--install"}, {"--rollback", "-n"}})
    EXPECT_EQ(test::RunUprank(one.dir, "", args).status, 64) << args[0] << " " << args.back();
}

TEST(UprankRollback, TheJsonSummaryReadsBackAndCarriesTheStatus) {
  Board b(test::kRules, {UserSpec{}, UserSpec{.id = "U2", .access = 3}, UserSpec{.id = "u2", .flags = 0},
                         UserSpec{.id = "X", .access = 9, .flags = 0x8001}});
  const test::RunResult r = test::RunUprank(b.dir, "", {"--summary", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = "{\"configuration\":\"" + b.dir.path +
                           "uprank.cfg\",\"status\":0,\"dry_run\":false,\"users_read\":4,\"excluded\":1,"
                           "\"inactive\":1,\"changed\":1,\"flags\":[{\"bit\":3,\"gained\":1,\"lost\":0}],"
                           "\"shared_ids\":[{\"id\":\"U2\",\"users\":2,\"records\":[2,3]}]}\r\n";
  EXPECT_EQ(r.err, json);
  WriteFile(b / "summary.json", r.err);
  const test::RunResult read = test::Run({"python3", "-m", "json.tool", "summary.json"}, b.dir.path);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("    \"users_read\": 4,\n"), std::string::npos) << read.out;
  // A night that installs nothing says so in its status; a dry run says it is one.
  SignUp(b, "LATE");
  WriteFile(b / "uprank.cfg", test::kRules + std::string("#ACCWIET\r\n1\r\n"));
  const test::RunResult refused = test::RunUprank(b.dir, "", {"--summary", "--json", "--install"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with("\r\n{\"configuration\":\"" + b.dir.path +
                                    "uprank.cfg\",\"status\":1,\"dry_run\":false,\"users_read\":5,"
                                    "\"excluded\":1,\"inactive\":1,\"changed\":2,\"flags\":[{\"bit\":3,\"gained\":2,"
                                    "\"lost\":0}],\"shared_ids\":[{\"id\":\"U2\",\"users\":2,\"records\":[2,3]}]}\r\n"))
      << refused.err;
  const test::RunResult dry = test::RunUprank(b.dir, "", {"--summary", "--json", "-n"});
  EXPECT_NE(dry.err.find("\"status\":0,\"dry_run\":true,"), std::string::npos) << dry.err;
  // A board that is not there: the status, nothing counted.
  WriteFile(b / "uprank.cfg", "#UDDIR\r\nnowhere\r\n");
  const test::RunResult missing = test::RunUprank(b.dir, "", {"--summary", "--json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.ends_with("\"status\":2,\"dry_run\":false,\"users_read\":0,\"excluded\":0,\"inactive\":0,"
                                    "\"changed\":0,\"flags\":[],\"shared_ids\":[]}\r\n"))
      << missing.err;
}

TEST(UprankRollback, TheJsonSummaryIsValidWhateverTheBytes) {
  RunSummary counts;
  counts.users = 3;
  counts.gained[0] = 2;
  counts.lost[14] = 1;
  const std::vector<SharedId> shared = {
      {"\x95\x5C\x8E\xA6", 2, {1, 3}},  // 表示, whose second byte is a backslash
      {"a\"b\\c\x01", 2, {2, 4}},       // a quote, a backslash and a control byte
      {"\x81", 2, {5, 6}},                  // a lead byte cut off: U+FFFD
  };
  const std::string json = FormatSummaryJson(counts, 0x4001, shared, "/srv/\xFF\x93\xFA/uprank.cfg", true, 106);
  EXPECT_EQ(json,
            "{\"configuration\":\"/srv/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/uprank.cfg\",\"status\":106,\"dry_run\":true,"
            "\"users_read\":3,\"excluded\":0,\"inactive\":0,\"changed\":0,\"flags\":[{\"bit\":0,\"gained\":2,"
            "\"lost\":0},{\"bit\":14,\"gained\":0,\"lost\":1}],\"shared_ids\":[{\"id\":\"\xE8\xA1\xA8\xE7\xA4\xBA\","
            "\"users\":2,\"records\":[1,3]},{\"id\":\"a\\\"b\\\\c\\u0001\",\"users\":2,\"records\":[2,4]},"
            "{\"id\":\"\xEF\xBF\xBD\",\"users\":2,\"records\":[5,6]}]}\r\n");
  test::TempDir dir;
  WriteFile(dir / "s.json", json);
  const test::RunResult read =
      test::Run({"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
                                  "print(d['shared_ids'][0]['id'], d['shared_ids'][1]['id'].encode(), d['status'])",
                 dir / "s.json"},
                dir.path);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "\xE8\xA1\xA8\xE7\xA4\xBA b'a\"b\\\\c\\x01' 106\n");
}

}  // namespace
