// SPDX-License-Identifier: MIT
// The real uprank's change log, notice files, profile rule and person file,
// under a frozen clock where the date matters.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

// The clock given to the run. kHeading repeats the same moment, and the birthdays 03/07 and 03/08
// below are chosen around its day, so the three must change together.
const std::string kFrozen = "1995-03-07 09:05:01";
const std::string kHeading = "\r\nFlag change report. [1995/03/07 09:05:01]\r\n";
// What a notice carries before the points when the configuration has no #MSGHEAD line; an empty
// #MSGHEAD leaves the bare number.
const std::string kMsgHead = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x7C\x83\x43\x83\x93\x83\x67\x20\x3D\x20";
const std::string kGreeting = "\x81\x9A\x81\x9A Happy birthday! \x81\x9A\x81\x9A\r\n";

// The handle is derived from the ID, so the expected report lines can be written out by hand. The
// default flags of 1 set bit 0, the leftmost O in a report's brackets.
UserSpec User(const std::string& id, uint16_t access, uint16_t flags = 1, uint16_t download = 0) {
  UserSpec u;
  u.id = id;
  u.handle = "h" + id;
  u.access = access;
  u.download = download;
  u.flags = flags;
  return u;
}

using test::Board;
using test::kBanner;

// Points are the access count times 1, and 200 of them earn flag 3, the fourth place in the
// brackets.
const char* kLevelRule = "#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n200\r\n#LOG\r\n1\r\n";

// A has exactly 200 points, so the limit itself must count. B falls short at 10, and C has 300 but
// starts with flag 0 clear and gains nothing. All three are reported on standard output, while the
// log gets A alone.
TEST(ChangeLog, CreatedWithAHeadingThenOnlyChangedUsers) {
  Board dir(kLevelRule, {User("A", 200), User("B", 10), User("C", 300, 0)});
  test::RunResult r = test::RunUprank(dir.dir, kFrozen);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string changed = "       A hA                  200 : [O-------:--------]->[O--O----:--------]\r\n";
  EXPECT_EQ(ReadFile(dir / "uprank.log"), kHeading + changed);
  EXPECT_EQ(r.out, kBanner + changed +
                       "       B hB                   10 : [O-------:--------]->[O-------:--------]\r\n"
                       "       C hC                  300 : [--------:--------]->[--------:--------]\r\n");
  // A second run changes nothing more, and appends its heading all the same.
  WriteFile(dir / "others/user.dat", ReadFile(dir / "user.new"));
  r = test::RunUprank(dir.dir, kFrozen);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "uprank.log"), kHeading + changed + kHeading);
}

// The log already exists in capitals: the run must append to that file and not start a second one
// in small letters.
TEST(ChangeLog, AnEmptyUserFileStillGetsTheHeading) {
  Board dir("#LOG\r\n1\r\n", {});
  WriteFile(dir / "UPRANK.LOG", "older runs\r\n");
  ASSERT_EQ(test::RunUprank(dir.dir, kFrozen).status, 0);
  EXPECT_EQ(ReadFile(dir / "UPRANK.LOG"), "older runs\r\n" + kHeading);
  EXPECT_FALSE(test::Exists(dir / "uprank.log"));
}

// Points here are access less download, so NEG gets 0 - 7 = -7. Its birthday is one day off the
// frozen date and earns no greeting; the year of birth plays no part.
TEST(Notices, PointsAndTheGreetingOnTheBirthday) {
  Board dir("#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\r\n#BDAY\r\n1\r\n#ACCWEIT\r\n1\r\n#DLWEIT\r\n1\r\n",
            {User("BDAY", 1234), User("NEG", 0, 1, 7), User("EXCL", 5, 0x8001)},
            std::vector<test::PersonSpec>{{.birthday = "70/03/07"}, {.birthday = "70/03/08"}, {.birthday = "80/03/07"}});
  test::MakeDirs(dir / "msg");
  // Longer than the new notice, so a rewrite that failed to cut the file would leave a tail
  // behind.
  WriteFile(dir / "msg/neg.msg", "stale text that is longer than the notice\r\n");
  test::RunResult r = test::RunUprank(dir.dir, kFrozen);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "msg/BDAY.MSG"), kMsgHead + "1234\r\n" + kGreeting);
  EXPECT_EQ(ReadFile(dir / "msg/neg.msg"), kMsgHead + "-7\r\n");  // rewritten under its own name
  EXPECT_FALSE(test::Exists(dir / "msg/NEG.MSG"));
  EXPECT_EQ(ReadFile(dir / "msg/EXCL.MSG"), kMsgHead + "5\r\n" + kGreeting);  // excluded users too
}

// The birthday is today's, but without #BDAY it earns nothing. No weight is set either, so an
// access count of 3 still gives 0 points, and the notice goes to the default folder msg/usr.
TEST(Notices, NoGreetingWithoutBdayAndABareNumberWithoutHead) {
  Board dir("#IDMSG\r\n1\r\n#MSGHEAD\r\n\r\n#AGEFLG\r\n9\r\n", {User("BDAY", 3)},
            std::vector<test::PersonSpec>{{.birthday = "70/03/07"}});
  test::MakeDirs(dir / "msg/usr");
  ASSERT_EQ(test::RunUprank(dir.dir, kFrozen).status, 0);
  EXPECT_EQ(ReadFile(dir / "msg/usr/BDAY.MSG"), "0\r\n");
}

TEST(Notices, AMissingDirectoryStopsAtTheFirstNoticeAndLeavesNoCopy) {
  Board dir("#IDMSG\r\n1\r\n", {User("A", 1), User("B", 2)});
  test::RunResult r = test::RunUprank(dir.dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "\a\r\nPath not found\r\n  msg/usr/A.MSG: No such file or directory\r\n");
  // Not even A's report line: a user's notice is written before the line is shown.
  EXPECT_EQ(r.out, kBanner);
  EXPECT_FALSE(test::Exists(dir / "user.new"));  // a failed run leaves no copy to install
  EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0640u);
}

TEST(Notices, AnIdThatIsNoFileNameNeverReachesTheFileSystem) {
  // 81 2F and 81 3A are no characters: their 2F and 3A still split names.
  for (const char* id : {"..\\x", "a/b", "..", "", "\x81/b", "\x81:b"}) {
    Board dir("#IDMSG\r\n1\r\n#IDMSGDIR\r\nmsg\\\r\n", {User(id, 1)});
    // These folders exist so that "a/b" and "\x81/b" would really lead to a file if the ID were
    // used as a path; a missing folder cannot be what stops them.
    test::MakeDirs(dir / "msg/a");
    test::MakeDirs(dir / "msg/\x81");
    test::RunResult r = test::RunUprank(dir.dir);
    EXPECT_EQ(r.status, 3) << id;
    // 19 bytes are the bell, the message and its line ends; the detail that follows is left out of
    // the comparison.
    EXPECT_EQ(r.err.substr(0, 19), "\a\r\nPath not found\r\n") << id;
    EXPECT_FALSE(test::Exists(dir / "x.MSG"));
    EXPECT_FALSE(test::Exists(dir / "msg/a/b.MSG"));
    EXPECT_FALSE(test::Exists(dir / "msg/.MSG"));
    EXPECT_FALSE(test::Exists(dir / "msg/\x81/b.MSG"));
  }
}

// With no #PROFSIZE the limit is 10 bytes: 9 fail and 10 pass. Users expected to fail start with
// flag 4 set (0x11), which shows that the rule clears it as well as sets it. A folder named like a
// profile does not count, and an ID that is no file name merely loses the flag, where a notice
// would stop the run.
TEST(ProfileRule, SizeAtLeastProfsizeWhateverTheLetterCase) {
  Board dir("#PROFFLG\r\n4\r\n",
            {User("SHORT", 0, 0x11), User("ENOUGH", 0), User("upper", 0), User("DIR", 0, 0x11), User("NONE", 0, 0x11),
             User("..\\x", 0, 0x11), User("a/b", 0, 0x11)});
  test::MakeDirs(dir / "profile/DIR.PRF");
  WriteFile(dir / "profile/SHORT.PRF", std::string(9, 'p'));
  WriteFile(dir / "profile/enough.prf", std::string(10, 'p'));
  WriteFile(dir / "profile/UPPER.PRF", std::string(50, 'p'));
  WriteFile(dir / "x.PRF", std::string(50, 'p'));  // what "..\x" would reach
  test::RunResult r = test::RunUprank(dir.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::FlagWords(ReadFile(dir / "user.new")),
            (std::vector<uint16_t>{0x01, 0x11, 0x11, 0x01, 0x01, 0x01, 0x01}));
}

// One person record for three users: A is handled and reported with flag 5 gained, then the run
// stops at B, which has no record. The user file must still end with its mode of 0640.
TEST(PersonFile, TooFewRecordsStopsWith100AfterTheEarlierUsersAndLeavesNoCopy) {
  Board dir("#AGEFLG\r\n5\r\n#AGE\r\n20\r\n", {User("A", 1), User("B", 2), User("C", 3)},
            std::vector<test::PersonSpec>{{}});
  test::RunResult r = test::RunUprank(dir.dir, kFrozen);
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.err, "\a\r\nInvalid file format\r\n  others/person.dat: 1 record; the user file has 3\r\n");
  EXPECT_EQ(r.out, kBanner + "       A hA                    0 : [O-------:--------]->[O----O--:--------]\r\n");
  EXPECT_FALSE(test::Exists(dir / "user.new"));
  EXPECT_EQ(test::ModeOf(dir / "others/user.dat"), 0640u);
}

}  // namespace
