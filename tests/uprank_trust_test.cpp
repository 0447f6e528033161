// SPDX-License-Identifier: MIT
// The real uprank against other accounts and careless operators: forged and
// stale restore records, links across accounts, folders swapped mid-run,
// devices as inputs, a restrictive umask, file systems without locks.
// Nothing a run did not make is changed, read out or deleted.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

// The usual number of the account nobody on Linux. RunAsNobody spells the same number out in its
// arguments, so the two must change together.
constexpr uid_t kNobody = 65534;
using test::kRules;

// Gives the identity part of a restore record, in decimal. stat follows links, so for a link this
// is the identity of its target.
std::string Identity(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return "device=" + std::to_string(st.st_dev) + " inode=" + std::to_string(st.st_ino);
}

// 2^64 + v in decimal: a number that wraps to v in 64 bits.
std::string PastSixtyFourBits(unsigned long long v) {
  std::string s = "18446744073709551616";
  // Adds from the last digit, as on paper, and stops when v is used up. For v = 25: 6 + 5 = 11
  // writes 1 and raises v to 35, which the division makes 3; then 1 + 3 = 4, so ...1616 becomes
  // ...1641.
  for (size_t i = s.size(); i-- > 0 && v != 0; v /= 10) {
    unsigned d = static_cast<unsigned>(s[i] - '0') + static_cast<unsigned>(v % 10);
    s[i] = static_cast<char>('0' + d % 10);
    if (d >= 10) v += 10;  // the carry rides on v
  }
  return s;
}

// One line with single spaces and one LF at its end. The form has to match to the byte, as the
// cases with CR LF and with a cut line are turned down.
std::string Record(const std::string& mode, const std::string& identity) {
  return "uprank restore mode=" + mode + " " + identity + "\n";
}

// Runs the board's uprank as the unprivileged account, the board its own.
test::RunResult RunAsNobody(const Board& b, const std::vector<std::string>& args = {}) {
  test::UprankCopy(b.dir);
  // setpriv needs root for this, so callers skip the test without it. Clearing the groups matters
  // as well: a group kept from root could still open files that nobody has no right to.
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./uprank"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv, b.dir.path);
}


// Follows whenever a file that is not a record of the run's own keeps the name. The run cannot
// write its record then, so it leaves the write bits alone rather than take them with no note of
// the old mode.
const std::string kLeftAloneNoRecord =
    "The write permission of others/user.dat stays as it is during the run: no record of its mode "
    "(others/uprank.restore: a file already there).\r\n";

// Two outcomes must be kept apart. A file that does not qualify as this account's record is left
// where it is, while a proper record that no longer applies is removed. Either way the run itself
// succeeds, and the mode changes in just one case, the one of a real interruption.
TEST(UprankTrust, ForgedAndStaleRecordsAreNeverTakenForOurs) {
  struct Case {
    const char* what;
    mode_t user_mode;     // the user file's mode before the run
    std::string record;   // "@" stands for the user file's identity
    void (*plant)(const Board&, const std::string& record);
    std::string err;
    mode_t mode_after;    // the user file's mode after the run
    bool record_stays;    // the planted file is still there, unchanged
  };
  // Mode 0600 and the runner as owner are what a real record has, so these cases differ from one
  // in their text alone. The lambda captures nothing, which lets it serve as the plain function
  // pointer in the table.
  auto plain = [](const Board& b, const std::string& r) { WriteFile(b / "others/uprank.restore", r, 0600); };
  const Case cases[] = {
      {"set-id bits asked for", 0640, "uprank restore mode=06777 @\n", plain,
       "Left others/uprank.restore alone: not a record of this program.\r\n" + kLeftAloneNoRecord, 0640, true},
      {"mode 0000 for a file that has its write bits", 0640, "uprank restore mode=0000 @\n", plain,
       "Removed others/uprank.restore: the mode of others/user.dat is 0640, not what an interrupted run leaves.\r\n",
       0640, false},
      {"stale after the owner tightened the mode", 0600, "uprank restore mode=0640 @\n", plain,
       "Removed others/uprank.restore: the mode of others/user.dat is 0600, not what an interrupted run leaves.\r\n",
       0600, false},
      {"interrupted: put back", 0440, "uprank restore mode=0640 @\n", plain,
       "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\n", 0640, false},
      {"put back already", 0640, "uprank restore mode=0640 @\n", plain,
       "Removed others/uprank.restore: the mode of others/user.dat was put back already.\r\n", 0640, false},
      {"another inode", 0440, "uprank restore mode=0640 device=@dev inode=1\n", plain,
       "Removed others/uprank.restore: a record of another file.\r\n"
       "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
       "stopped from outside, give it back with chmod u+w.\r\n",
       0440, false},
      {"a device number past 64 bits", 0440, "uprank restore mode=0640 device=@dev64 inode=@ino\n", plain,
       "Left others/uprank.restore alone: not a record of this program.\r\n"
       "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
       "stopped from outside, give it back with chmod u+w.\r\n" + kLeftAloneNoRecord,
       0440, true},
      {"CR LF", 0440, "uprank restore mode=0640 @\r\n", plain,
       "Left others/uprank.restore alone: not a record of this program.\r\n"
       "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
       "stopped from outside, give it back with chmod u+w.\r\n" + kLeftAloneNoRecord,
       0440, true},
      {"cut short", 0640, "uprank restore mode=0640 dev", plain,
       "Left others/uprank.restore alone: not a record of this program.\r\n" + kLeftAloneNoRecord, 0640, true},
      {"writable by its group", 0440, "uprank restore mode=0640 @\n",
       [](const Board& b, const std::string& r) { WriteFile(b / "others/uprank.restore", r, 0660); },
       "Left others/uprank.restore alone: writable by others.\r\n"
       "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
       "stopped from outside, give it back with chmod u+w.\r\n" + kLeftAloneNoRecord,
       0440, true},
      {"a symbolic link", 0440, "uprank restore mode=0640 @\n",
       [](const Board& b, const std::string& r) {
         // The text behind the link is a valid record for a file left at 0440, so the link alone
         // is the reason to turn it down.
         WriteFile(b / "elsewhere", r, 0600);
         ASSERT_EQ(symlink((b / "elsewhere").c_str(), (b / "others/uprank.restore").c_str()), 0);
       },
       "Left others/uprank.restore alone: a symbolic link.\r\n"
       "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
       "stopped from outside, give it back with chmod u+w.\r\n" + kLeftAloneNoRecord,
       0440, true},
      {"a hard link of another file", 0640, "uprank restore mode=0640 @\n",
       [](const Board& b, const std::string& r) {
         // The text is valid here too; the second name, which raises the link count to 2, is what
         // disqualifies it.
         WriteFile(b / "elsewhere", r, 0600);
         ASSERT_EQ(link((b / "elsewhere").c_str(), (b / "others/uprank.restore").c_str()), 0);
       },
       "Left others/uprank.restore alone: a file of several links.\r\n" + kLeftAloneNoRecord, 0640, true},
      {"a directory", 0640, "",
       [](const Board& b, const std::string&) { test::MakeDirs(b / "others/uprank.restore"); },
       "Left others/uprank.restore alone: not a regular file.\r\n" + kLeftAloneNoRecord, 0640, true},
      {"a FIFO", 0640, "", [](const Board& b, const std::string&) { ASSERT_EQ(mkfifo((b / "others/uprank.restore").c_str(), 0600), 0); },
       "Left others/uprank.restore alone: not a regular file.\r\n" + kLeftAloneNoRecord, 0640, true},
  };
  for (const Case& c : cases) {
    // The mode is set when the board is made, before the identity is read and the record planted.
    // Later changes of mode would not alter the inode.
    Board b(kRules, {UserSpec{}}, std::nullopt, c.user_mode);
    struct stat st;
    ASSERT_EQ(stat(b.user_file().c_str(), &st), 0);
    std::string record = c.record;
    auto put = [&](const std::string& key, const std::string& value) {
      // Replaces the first place where the key stands; a record without the key stays as it is.
      if (size_t at = record.find(key); at != std::string::npos) record.replace(at, key.size(), value);
    };
    // Longer keys go first, since each one starts with the next shorter. If "@" were replaced
    // first, "device=@dev inode=1" would turn into "device=device=...", and the case would test a
    // broken line instead of another inode.
    put("@dev64", PastSixtyFourBits(st.st_dev));
    put("@dev", std::to_string(st.st_dev));
    put("@ino", std::to_string(st.st_ino));
    put("@", Identity(b.user_file()));
    c.plant(b, record);
    test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(ReadFile(b.user_file()), b.users) << c.what;
    EXPECT_EQ(test::ModeOf(b.user_file()), c.mode_after) << c.what;
    // The copy takes the read and write bits of the user file and always gets the owner's write
    // bit. For 0440 that is 0440 | 0200 = 0640, so the copy can be rewritten even when the user
    // file stays read-only.
    EXPECT_EQ(test::ModeOf(b / "user.new"), (c.mode_after & 0666u) | 0200u) << c.what;
    EXPECT_EQ(test::Exists(b / "others/uprank.restore"), c.record_stays) << c.what;
    // The plus turns the lambda into a function pointer that can be compared with the table's. The
    // bytes are read back just for files planted the plain way, as a directory or a FIFO has none
    // to compare.
    if (c.record_stays && !record.empty() && c.plant == +plain) {
      EXPECT_EQ(ReadFile(b / "others/uprank.restore"), record) << c.what;
    }
  }
}

TEST(UprankTrust, AConfigurationUnderTheRecordsNameIsReadAndKept) {
  Board b("", {UserSpec{}});
  const std::string config = "#ACCWEIT\r\n1\r\n";
  WriteFile(b / "others/uprank.restore", config, 0600);
  // The same file is the configuration and bears the record's name. It has to be read as the first
  // and then, judged as the second, neither removed nor overwritten.
  test::RunResult r = test::RunUprank(b.dir, "", {"-c", "others/uprank.restore"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Left others/uprank.restore alone: not a record of this program.\r\n" + kLeftAloneNoRecord);
  EXPECT_EQ(ReadFile(b / "others/uprank.restore"), config);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(UprankTrust, TheRecordsNameIsNoOutputInAnyLetterCase) {
  // The second name differs in letter case and the third in its folder as well, so the check has
  // to look at the last part of the path and ignore case.
  for (const char* name : {"others\\uprank.restore", "others\\UPRANK.RESTORE", "elsewhere\\Uprank.Restore"}) {
    Board b(std::string("#UDOUTPUT\r\n") + name + "\r\n", {UserSpec{}});
    test::MakeDirs(b / "elsewhere");
    test::RunResult r = test::RunUprank(b.dir);
    EXPECT_EQ(r.status, 5) << name;
    EXPECT_NE(r.err.find("File access denied\r\n"), std::string::npos) << name;
    EXPECT_NE(r.err.find(": the name of the restore record\r\n"), std::string::npos) << r.err;
    // The refusal has to come before an output is opened, or the file would exist here.
    EXPECT_FALSE(test::Exists(b / "others/uprank.restore")) << name;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  }
}

TEST(UprankTrust, ARecordPlantedByAnotherAccountIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another account";
  Board b(kRules, {UserSpec{}});
  // Identity, form and mode are right, so the owner set on the next line is the one thing that
  // speaks against the record. If it were used, the user file would become writable for everyone.
  WriteFile(b / "others/uprank.restore", Record("0666", Identity(b.user_file())), 0600);
  ASSERT_EQ(chown((b / "others/uprank.restore").c_str(), kNobody, kNobody), 0);
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Left others/uprank.restore alone: owned by another account.\r\n" + kLeftAloneNoRecord);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  // The copy must not pick up the 0666 of the planted record either.
  EXPECT_EQ(test::ModeOf(b / "user.new"), 0640u);
}

TEST(UprankTrust, RootFollowsNoLinkOfAnotherAccountAndChangesNoModeForIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(kRules, {UserSpec{}});
  test::TempDir root_only;
  const std::string secret = root_only / "secret";
  // This is a proper user file, so a run that got through the link would succeed and print from
  // it. The status and the bare banner below would then both be wrong.
  WriteFile(secret, test::UserFile({UserSpec{.id = "ROOT", .password = "hunter2"}}), 0600);
  // The board's folder belongs to an unprivileged account, which links its
  // user file to a file of root's.
  ASSERT_EQ(unlink(b.user_file().c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), b.user_file().c_str()), 0);
  test::Chown(b / "others", kNobody);
  ASSERT_EQ(chmod(b.dir.path.c_str(), 0755), 0);  // the account reaches its board
  // Root's run is the account's: the kernel keeps it out of root's file.
  test::RunResult r = test::RunUprank(b.dir);
  // The run gives up root before it opens the user file, so the kernel's own permission check on
  // the 0600 file ends it as an input that was not found.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\aothers\\user.dat not found.\r\n  others/user.dat: Permission denied\r\nuprank: ran as nobody, the account that controls the run's files (a run of root's becomes that account)\r\n");
  EXPECT_EQ(r.out, test::kBanner);  // nothing of the file printed
  EXPECT_EQ(test::ModeOf(secret), 0600u);
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
  // A link of the runner's own is followed.
  test::Chown(b / "others", 0);
  // The link and its target are the same as before and only the folder's owner has changed, so it
  // was not the link as such that stopped the first run.
  EXPECT_EQ(test::RunUprank(b.dir).status, 0);
}

TEST(UprankTrust, RootTakesNoWriteBitsFromAFileOfAnotherAccountInItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board b(kRules, {UserSpec{}});
  // The file now has another owner than its folder. Its write bits are then left alone, so no
  // record is needed, and the run goes on.
  ASSERT_EQ(chown(b.user_file().c_str(), kNobody, kNobody), 0);  // the folder stays root's
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "The write permission of others/user.dat stays as it is during the run: its owner does not own its "
            "folder.\r\n");
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
  // The board account's own board: root runs it as the account.
  test::Chown(b.dir.path, kNobody);
  r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(UprankTrust, AnAccountThatDoesNotOwnTheUserFileLeavesNoRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  // Mode 0644 lets nobody read the file once it is root's. With 0640 the run would fail on opening
  // it and never get to the question of ownership.
  Board b(kRules, {UserSpec{}}, std::nullopt, 0644);
  test::Chown(b.dir.path, kNobody);
  // This comes after the whole board was handed over; in the other order the user file would go to
  // nobody again.
  ASSERT_EQ(chown(b.user_file().c_str(), 0, 0), 0);
  test::RunResult r = RunAsNobody(b);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "The write permission of others/user.dat stays as it is during the run: not owned by this account.\r\n");
  // Just the owner or root can change a file's mode. A record written here would promise to undo a
  // change that this account cannot make.
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
  EXPECT_EQ(test::ModeOf(b.user_file()), 0644u);
  // Root named as the run's account is refused on a board another account
  // controls: it would work there with root's power.
  ASSERT_EQ(chmod(b.user_file().c_str(), 0600), 0);
  r = test::RunUprank(b.dir, "", {"--user", "root"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  " + b.dir.path +
                       ": owned by the account nobody, not by the account root that --user names\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0600u);
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
}

TEST(UprankTrust, AnUnprivilegedRunKeepsEveryRecordRule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  Board b(kRules, {UserSpec{}}, std::nullopt, 0440);
  // Neither chown nor chmod gives a file a new inode, so this identity holds for both records in
  // the test.
  const std::string identity = Identity(b.user_file());
  WriteFile(b / "others/uprank.restore", Record("0640", identity), 0600);
  // Hands over the planted record along with the board. That makes it nobody's own, and the first
  // run may act on it.
  test::Chown(b.dir.path, kNobody);
  test::RunResult r = RunAsNobody(b);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Restored the mode 0640 of others/user.dat, left by an interrupted run.\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  EXPECT_FALSE(test::Exists(b / "others/uprank.restore"));
  // A record of root's in nobody's folder is not nobody's.
  ASSERT_EQ(chmod(b.user_file().c_str(), 0440), 0);
  // The first run removed its record, so this creates a new file, which belongs to root. Mode 0644
  // lets nobody read it and gives no write bit to others, which leaves the owner as the reason to
  // turn it down.
  WriteFile(b / "others/uprank.restore", Record("0640", identity), 0644);
  r = RunAsNobody(b);
  // rfind with position 0 asks whether the text starts with this line; what the run says after it
  // is not compared.
  EXPECT_EQ(r.err.rfind("Left others/uprank.restore alone: owned by another account.\r\n", 0), 0u) << r.err;
  EXPECT_EQ(test::ModeOf(b.user_file()), 0440u);
}

TEST(UprankTrust, AfterSigkillAndATighterModeTheStaleRecordGoes) {
  Board b(kRules, test::ManyUsers());
  test::UprankCopy(b.dir);
  test::BlockedRun run = test::StartBlocked(b.dir.path, "exec ./uprank");
  ASSERT_TRUE(test::WaitUntil([&] { return test::ModeOf(b.user_file()) == 0440u; }));
  kill(run.pid, SIGKILL);
  EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  // The killed run left mode 0440 and a record of 0640. The owner now picks 0600, which is not the
  // record's mode without its write bits, so putting 0640 back would give the group access the
  // owner has just taken away.
  ASSERT_EQ(chmod(b.user_file().c_str(), 0600), 0);
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Removed others/uprank.restore: the mode of others/user.dat is 0600, not what an interrupted run "
            "leaves.\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0600u);
}

TEST(UprankTrust, AUserFileLeftReadOnlyWithoutARecordIsSaid) {
  // The same mode that an interrupted run leaves, but with no record. The run cannot know which
  // mode was there before, so it warns, leaves 0440 and still completes.
  Board b(kRules, {UserSpec{}}, std::nullopt, 0440);
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Warning: others/user.dat has no write permission and no record of an interrupted run; if a run was "
            "stopped from outside, give it back with chmod u+w.\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0440u);
}

TEST(UprankTrust, AUserFolderSwappedMidRunChangesNoOtherBoard) {
  // The user folder is reached through a link, so one rename of the link's target name can put
  // another board under the same path.
  Board b(kRules + std::string("#UDDIR\r\nlink\\\r\n"), test::ManyUsers());
  test::MakeDirs(b / "boardA");
  test::MakeDirs(b / "boardB");
  WriteFile(b / "boardA/user.dat", b.users, 0640);
  WriteFile(b / "boardB/user.dat", b.users, 0440);
  // boardB's own record, from a run of its own that was killed.
  const std::string record_b = Record("0640", Identity(b / "boardB/user.dat"));
  // This record is valid for boardB and its file is at 0440. A run that looked its folder up again
  // through the link would therefore find something to restore or remove there.
  WriteFile(b / "boardB/uprank.restore", record_b, 0600);
  ASSERT_EQ(symlink("boardA", (b / "link").c_str()), 0);
  test::UprankCopy(b.dir);
  test::BlockedRun run = test::StartBlocked(b.dir.path, "exec ./uprank");
  // The swap may come only after the run has taken hold of boardA; earlier, the run would simply
  // start on boardB.
  ASSERT_TRUE(test::WaitUntil([&] { return test::ModeOf(b / "boardA/user.dat") == 0440u; }));
  ASSERT_EQ(unlink((b / "link").c_str()), 0);
  ASSERT_EQ(symlink("boardB", (b / "link").c_str()), 0);
  // Lets the blocked run reach its end, where it gives the mode back and removes its record. Both
  // have to happen in the folder it opened at the start, not in the one the path names now.
  run.Drain();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(test::ModeOf(b / "boardA/user.dat"), 0640u);
  EXPECT_FALSE(test::Exists(b / "boardA/uprank.restore"));
  EXPECT_EQ(ReadFile(b / "boardB/uprank.restore"), record_b);
  EXPECT_EQ(test::ModeOf(b / "boardB/user.dat"), 0440u);
}

TEST(UprankTrust, ANoticeFolderSwappedMidRunChangesNothingElsewhere) {
  std::vector<UserSpec> users = test::ManyUsers();
  for (size_t i = 0; i < users.size(); ++i) users[i].id = test::Numbered("u", static_cast<long long>(i));
  Board b("#IDMSG\r\n1\r\n", users);
  test::MakeDirs(b / "msg/usr");
  test::MakeDirs(b / "elsewhere");
  // Notices carried over in lower case; one name the swapped folder also has.
  for (size_t i = 0; i < users.size(); i += 2) WriteFile(b / ("msg/usr/u" + std::to_string(i) + ".msg"), "old");
  // u19998 comes near the end of the users, so its notice is written after the swap, and a lookup
  // by path would hit this file.
  WriteFile(b / "elsewhere/u19998.msg", "keep");
  test::UprankCopy(b.dir);
  test::BlockedRun run = test::StartBlocked(b.dir.path, "exec ./uprank");
  // u1 is the first user without an old notice, so this name appears only once the run has begun
  // to write into the folder.
  ASSERT_TRUE(test::WaitUntil([&] { return test::Exists(b / "msg/usr/u1.MSG"); }));
  ASSERT_EQ(rename((b / "msg/usr").c_str(), (b / "msg/usr.old").c_str()), 0);
  ASSERT_EQ(symlink((b / "elsewhere").c_str(), (b / "msg/usr").c_str()), 0);
  run.Drain();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(ReadFile(b / "elsewhere/u19998.msg"), "keep");
  // A count of one means that no new notice was made in the folder that took over the name.
  EXPECT_EQ(test::Run({"sh", "-c", "ls elsewhere | wc -l"}, b.dir.path).out, "1\n");
  // The renamed folder has received the late notices as well: the run kept to the folder it had
  // opened, wherever that was moved.
  EXPECT_NE(ReadFile(b / "msg/usr.old/u19998.msg"), "old");
  EXPECT_TRUE(test::Exists(b / "msg/usr.old/u19999.MSG"));
}

// Each input here opens or exists but is no regular file. It has to be told from its type before
// any reading, since /dev/zero never ends and a FIFO may never begin.
TEST(UprankTrust, InputsThatAreNoRegularFilesAreNotFound) {
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> args;
    void (*prepare)(const Board&);
    std::string err;
  } cases[] = {
      {"the configuration /dev/zero", "", {"-c", "/dev/zero"}, [](const Board&) {},
       "\a/dev/zero not found.\r\n  /dev/zero: not a regular file\r\n"},
      {"the configuration a directory", "", {"-c", "others"}, [](const Board&) {},
       "\aothers not found.\r\n  others: not a regular file\r\n"},
      {"the configuration a FIFO", "", {"-c", "fifo"}, [](const Board& b) { ASSERT_EQ(mkfifo((b / "fifo").c_str(), 0600), 0); },
       "\afifo not found.\r\n  fifo: not a regular file\r\n"},
      {"the user file a link to /dev/zero", "", {},
       [](const Board& b) {
         ASSERT_EQ(unlink(b.user_file().c_str()), 0);
         ASSERT_EQ(symlink("/dev/zero", b.user_file().c_str()), 0);
       },
       "\aothers\\user.dat not found.\r\n  others/user.dat: not a regular file\r\n"},
      {"the user file a socket", "", {},
       [](const Board& b) {
         ASSERT_EQ(unlink(b.user_file().c_str()), 0);
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", b.user_file().c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         // Closing the socket does not remove its name, so a socket file stays in place of the
         // user file.
         close(s);
       },
       "\aothers\\user.dat not found.\r\n  others/user.dat: not a regular file\r\n"},
      {"the person file /dev/urandom", "#AGEFLG\r\n5\r\n", {},
       [](const Board& b) { ASSERT_EQ(symlink("/dev/urandom", (b / "others/person.dat").c_str()), 0); },
       "\aothers\\person.dat not found.\r\n  others/person.dat: not a regular file\r\n"},
      {"the person file a directory of /proc", "#AGEFLG\r\n5\r\n", {},
       [](const Board& b) { ASSERT_EQ(symlink("/proc/self/fd", (b / "others/person.dat").c_str()), 0); },
       "\aothers\\person.dat not found.\r\n  others/person.dat: not a regular file\r\n"},
  };
  for (const Case& c : cases) {
    Board b(c.config, {UserSpec{}});
    c.prepare(b);
    test::RunResult r = test::RunUprank(b.dir, "", c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // An input turned down like this must not leave the user file marked as held, so no record may
    // remain.
    EXPECT_FALSE(test::Exists(b / "others/uprank.restore")) << c.what;
  }
}

TEST(UprankTrust, ARestrictiveUmaskLeavesTheRunsOwnFilesRewritable) {
  Board b("#LOG\r\n1\r\n#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n", {UserSpec{}});
  test::MakeDirs(b / "msg");
  test::UprankCopy(b.dir);
  // The mask takes the owner's write bit too: 0666 & ~0277 is 0400. The 0600 expected below shows
  // that the run gives its own files that bit back and still grants nothing to group and others.
  test::RunResult r = test::Run({"sh", "-c", "umask 0277 && exec ./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ModeOf(b / "uprank.log"), 0600u);
  EXPECT_EQ(test::ModeOf(b / "msg/SYSOP.MSG"), 0600u);
  // The second run opens the same log and notice again, under an ordinary mask, and must be able
  // to write to them.
  r = test::Run({"sh", "-c", "umask 022 && exec ./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(UprankTrust, AFolderTextEndingInALeadByteNamesFilesBesideIt) {
  Board b("#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\x81\r\n#PROFFLG\r\n4\r\n#PROFDIR\r\nprf\x81\r\n", {UserSpec{}});
  // 81 5C is one character: "msg\x81\" + "SYSOP.MSG" is one name here.
  WriteFile(b / "prf\x81\\SYSOP.PRF", std::string(20, 'p'));
  test::RunResult r = test::RunUprank(b.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(b / "msg\x81\\SYSOP.MSG"));
  EXPECT_EQ(test::FlagWords(ReadFile(b / "user.new")), (std::vector<uint16_t>{0x0011}));
}

// A file system without flock, as some network file systems are: a shim
// makes flock fail, and with NO_OFD also the open file description locks.
std::string Shim() { return std::string("LD_PRELOAD=") + NO_FLOCK_SHIM; }

TEST(UprankTrust, WithoutFlockAnOpenFileDescriptionLockHoldsASecondRunOff) {
  Board b(kRules, test::ManyUsers());
  test::UprankCopy(b.dir);
  test::BlockedRun first = test::StartBlocked(b.dir.path, Shim() + " exec ./uprank");
  ASSERT_TRUE(test::WaitUntil([&] { return test::ModeOf(b.user_file()) == 0440u; }));
  // Both runs use the shim, so flock fails for both and the second can be held off only by the
  // other kind of lock. It must end with the same status and message as with flock.
  test::RunResult second = test::Run({"sh", "-c", Shim() + " exec ./uprank"}, b.dir.path);
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.err, "\a\r\nFile access denied\r\n  others/user.dat: locked by another run\r\n");
  EXPECT_EQ(test::ModeOf(b.user_file()), 0440u);
  // The second run must not take the first one's record for a leftover: it has to stop at the lock
  // before it looks at the record.
  EXPECT_TRUE(test::Exists(b / "others/uprank.restore"));
  first.Drain();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
}

TEST(UprankTrust, WithoutAnyLocksTheRunStopsUnlessTold) {
  Board b(kRules, {UserSpec{}});
  test::UprankCopy(b.dir);
  // NO_OFD=1 makes the second kind of lock fail too, so the run has no means left to notice
  // another one.
  test::RunResult r = test::Run({"sh", "-c", Shim() + " NO_OFD=1 exec ./uprank"}, b.dir.path);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  others/user.dat: no locks on this file system\r\n");
  // The run stops before it makes a copy or touches the mode, so the next try starts from the same
  // state.
  EXPECT_FALSE(test::Exists(b / "user.new"));
  EXPECT_EQ(test::ModeOf(b.user_file()), 0640u);
  // With --no-lock the operator takes on the task of keeping runs apart. The run then completes
  // without a word about the missing locks.
  r = test::Run({"sh", "-c", Shim() + " NO_OFD=1 exec ./uprank --no-lock"}, b.dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
