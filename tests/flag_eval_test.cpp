// SPDX-License-Identifier: MIT
// Points, exclusions, the rules in their order, ages and birthdays.
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "updater/flag_eval.h"
#include "updater/report_line.h"

namespace {

using test::MakePerson;
using test::MakeUser;
using test::UserSpec;

// Each expected age below is worked out for this fixed day, so moving it by even one day changes
// the age and birthday results.
constexpr Date k7March1995 = {1995, 3, 7};

// Returning false means no profile exists; the size is left unwritten, so a caller may read it
// only after true.
bool NoProfiles(const Settings&, std::string_view, uint32_t*) { return false; }

// Profiles of the size given in the ID ("P12": 12 bytes); "NONE" has none.
bool ProfileSizeFromId(const Settings&, std::string_view id, uint32_t* size) {
  // Tested before the number is parsed, because std::stoul would throw on the "ONE" left after the
  // first character.
  if (id == "NONE") return false;
  *size = static_cast<uint32_t>(std::stoul(std::string(id.substr(1))));
  return true;
}

// Runs the rules without any profile. The default birthday falls one day after the default date,
// so the user is still 24: 95 - 70 = 25, less one for the birthday to come.
Evaluation Evaluate(const Settings& s, const UserSpec& u, const char* birthday = "70/03/08",
                    Date today = k7March1995) {
  test::PersonSpec p;
  p.birthday = birthday;
  return EvaluateFlags(s, MakeUser(u), MakePerson(p), today, NoProfiles);
}

// Points are the weighted sum of accesses, posts and uploads, less the weighted downloads. The
// second row gives 1*10 + 2*10 + 3*10 - 4*10 = 20. One product of extremes, 32767 * 65535 =
// 2147385345, still fits in 32 bits; two added together do not, which is where the clamp shows.
TEST(Points, WeightsSignsAndClamp) {
  struct Case {
    int16_t acc, post, ul, dl;
    uint16_t access, posts, uploads, downloads;
    int32_t points;
  } cases[] = {
      {5, 0, 0, 0, 40, 0, 0, 0, 200},
      {1, 2, 3, 4, 10, 10, 10, 10, 20},
      {-1, 0, 0, 0, 7, 0, 0, 0, -7},
      {0, 0, 0, -3, 0, 0, 0, 5, 15},  // a negative download weight raises points
      {32767, 0, 0, 0, 65535, 0, 0, 0, 2147385345},
      // Sums beyond 32 bits clamp instead of wrapping round to the other sign.
      {32767, 32767, 0, 0, 65535, 65535, 0, 0, 2147483647},
      {32767, 32767, 32767, -32768, 65535, 65535, 65535, 65535, 2147483647},
      {-32768, -32768, 0, 0, 65535, 65535, 0, 0, -2147483647 - 1},
      {0, 0, 0, 32767, 0, 0, 0, 65535, -2147385345},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so no weight carries over from the row before.
    Settings s;
    s.ACCWEIT = c.acc;
    s.POSTWEIT = c.post;
    s.ULWEIT = c.ul;
    s.DLWEIT = c.dl;
    UserSpec u;
    u.access = c.access;
    u.post = c.posts;
    u.upload = c.uploads;
    u.download = c.downloads;
    EXPECT_EQ(ComputePoints(MakeUser(u), s), c.points) << c.acc << " " << c.access;
  }
}

// 40 accesses * 5 = 200 points, which just reaches L1POINT. L1FLG = 3 then sets bit 3 (0x0008)
// beside the 0x0001 already there, giving 0x0009. The report line shows bit 0 leftmost, so these
// flags appear as O in the first and fourth places.
TEST(Evaluate, FortyAccessesAtFiveEachReachTheLevelOf200) {
  Settings s;
  s.ACCWEIT = 5;
  s.L1FLG = 3;
  s.L1POINT = 200;
  UserSpec u;
  u.access = 40;
  u.flags = 1;
  UserRecord r = MakeUser(u);
  Evaluation e = EvaluateFlags(s, r, MakePerson({}), k7March1995, NoProfiles);
  EXPECT_EQ(e.points, 200);
  EXPECT_EQ(e.new_flags, 0x0009);
  char line[kMaxReportLine];
  EXPECT_EQ(std::string(line, FormatReportLine(line, r, e.points, e.old_flags, e.new_flags)),
            "   SYSOP Operator            200 : [O-------:--------]->[O--O----:--------]\r\n");
}

// One rule configuration, a user, and the flag word expected afterwards.
struct RuleCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*configure)(Settings&);
  UserSpec user;
  uint16_t expected;
};

// Takes no download count; a row that needs one builds its UserSpec directly.
UserSpec User(uint16_t flags, uint16_t access = 0, uint16_t post = 0, uint16_t upload = 0) {
  UserSpec u;
  u.flags = flags;
  u.access = access;
  u.post = post;
  u.upload = upload;
  return u;
}

// Flag number n is bit n of the word: DLFLG = 2 is 0x0004. In the row where the later rule
// decides, 150 points reach 100 and set bit 5, then fall short of 200, so the second rule clears
// it again. The exclusion rows set ACCESSFLG = 6 with 5 accesses, which would add 0x0040 if the
// user were not excluded, as the row with GUESTFLG = 200 shows.
TEST(Evaluate, RulesInTheirOrder) {
  const RuleCase cases[] = {
      {"defaults change nothing", [](Settings&) {}, User(0x1234, 999, 999, 999), 0x1234},
      {"download rule: 100 is not above 100",
       [](Settings& s) { s.ACCWEIT = 1; s.DLFLG = 2; s.MINPOINT = 100; }, User(0x0005, 100), 0x0001},
      {"download rule: 101 is above 100",
       [](Settings& s) { s.ACCWEIT = 1; s.DLFLG = 2; s.MINPOINT = 100; }, User(0x0001, 101), 0x0005},
      {"level rule: 100 reaches 100",
       [](Settings& s) { s.ACCWEIT = 1; s.L1FLG = 2; s.L1POINT = 100; }, User(0x0001, 100), 0x0005},
      {"level rule: 99 clears",
       [](Settings& s) { s.ACCWEIT = 1; s.L1FLG = 2; s.L1POINT = 100; }, User(0x0005, 99), 0x0001},
      {"the later rule decides",
       [](Settings& s) { s.ACCWEIT = 1; s.L1FLG = 5; s.L1POINT = 100; s.L2FLG = 5; s.L2POINT = 200; },
       User(0x0001, 150), 0x0001},
      {"flag 15 is never a target",
       [](Settings& s) { s.ACCWEIT = 1; s.L1FLG = 15; s.L1POINT = 0; }, User(0x0001, 5), 0x0001},
      {"access rule clears only its bit",
       [](Settings& s) { s.ACCESSFLG = 6; s.ACCESS = 10; }, User(0x3FFF, 9), 0x3FBF},
      {"access rule sets", [](Settings& s) { s.ACCESSFLG = 6; s.ACCESS = 10; }, User(0x0001, 10), 0x0041},
      {"post rule", [](Settings& s) { s.POSTFLG = 4; s.POST = 3; }, User(0x0001, 0, 3), 0x0011},
      {"upload rule", [](Settings& s) { s.UPLFLG = 7; s.UPL = 2; }, User(0x0081, 0, 0, 1), 0x0001},
      {"bit 15 excludes", [](Settings& s) { s.ACCESSFLG = 6; }, User(0x8001, 5), 0x8001},
      {"bit 14 excludes", [](Settings& s) { s.ACCESSFLG = 6; }, User(0x4001, 5), 0x4001},
      {"#XFLG excludes", [](Settings& s) { s.XFLG = 3; s.ACCESSFLG = 6; }, User(0x0009, 5), 0x0009},
      {"#GUESTFLG excludes", [](Settings& s) { s.GUESTFLG = 0; s.ACCESSFLG = 6; }, User(0x0001, 5), 0x0001},
      {"#GUESTFLG 200 takes no part",
       [](Settings& s) { s.GUESTFLG = 200; s.ACCESSFLG = 6; }, User(0x0001, 5), 0x0041},
      {"a flag word of 0 is left alone", [](Settings& s) { s.ACCESSFLG = 6; }, User(0x0000, 5), 0x0000},
      {"negative points below a level",
       [](Settings& s) { s.DLWEIT = 1; s.L1FLG = 1; s.L1POINT = 0; }, UserSpec{.download = 1, .flags = 3}, 0x0001},
      {"age rule on 7 March 1995: 24 reaches 24",
       [](Settings& s) { s.AGEFLG = 9; s.AGE = 24; }, User(0x0001), 0x0201},
      {"age rule: 24 is short of 25", [](Settings& s) { s.AGEFLG = 9; s.AGE = 25; }, User(0x0201), 0x0001},
  };
  for (const RuleCase& c : cases) {
    // Starts from the defaults, so only the rules a row configures can change its flags.
    Settings s;
    c.configure(s);
    EXPECT_EQ(Evaluate(s, c.user).new_flags, c.expected) << c.what;
  }
}

TEST(Evaluate, TheProfileRuleAsksTheProbeOnlyWhenItApplies) {
  Settings s;
  s.PROFFLG = 4;
  s.PROFSIZE = 10;
  UserSpec u;
  // Bit 4 is already set, so a profile that is too small or missing shows as a cleared bit: 9
  // bytes give 0x0001, while 10 bytes reach PROFSIZE and keep 0x0011.
  u.flags = 0x0011;
  for (auto [id, flags] : {std::pair{"P9", 0x0001}, {"P10", 0x0011}, {"NONE", 0x0001}}) {
    u.id = id;
    EXPECT_EQ(EvaluateFlags(s, MakeUser(u), MakePerson({}), k7March1995, ProfileSizeFromId).new_flags, flags) << id;
  }
  // Left alone (bit 15): the probe is never asked.
  u.flags = 0x8011;
  // The probe would throw on this ID, since "rash" is no number, so a call to it could not go
  // unnoticed.
  u.id = "crash";
  EXPECT_EQ(EvaluateFlags(s, MakeUser(u), MakePerson({}), k7March1995, ProfileSizeFromId).new_flags, 0x8011);
}

// The age is the difference of two-digit years, less one if the birthday is still to come, plus
// 100 if the result is negative. For "97/11/23" that is 95 - 97 = -2, then -3, then 97. For
// "95/03/08" it is 0, then -1, then 99.
TEST(Age, OnSeventhOfMarch1995) {
  struct Case {
    const char* birthday;
    int age;
  } cases[] = {{"70/03/08", 24}, {"70/03/07", 25}, {"65/12/31", 29}, {"05/01/01", 90},
               {"", 0},          {"x0/01/01", 0},  {"95/03/07", 0},  {"95/03/08", 99},
               {"95/12/31", 99}, {"7/1/1", 95},    {"70", 25},       {" 70/03/07", 0},
               // A year piece above today's two digits before 1999: a century
               // is added to the whole age, after the birthday step.
               {"97/11/23", 97}, {"97/03/07", 98}, {"99/01/01", 96}};
  for (const Case& c : cases) EXPECT_EQ(AgeOf(c.birthday, k7March1995), c.age) << c.birthday;
}

// The same arithmetic in a later century: "90/06/01" gives 26 - 90 = -64, and adding 100 makes 36.
TEST(Age, ThisYearsBirthdayStillToComeGives99) {
  EXPECT_EQ(AgeOf("26/12/25", {2026, 12, 20}), 99);
  EXPECT_EQ(AgeOf("26/12/20", {2026, 12, 20}), 0);
  EXPECT_EQ(AgeOf("90/06/01", {2026, 12, 20}), 36);
}

// The year is not compared, yet one that is not a number still rules the birthday out. Month and
// day need both digits, so "70/3/7" does not match.
TEST(Birthday, MonthAndDayOnly) {
  struct Case {
    const char* birthday;
    bool today;
  } cases[] = {{"70/03/07", true}, {"99/03/07", true}, {"70/03/08", false},
               {"70/04/07", false}, {"", false},       {"ab/03/07", false}, {"70/3/7", false}};
  for (const Case& c : cases) EXPECT_EQ(IsBirthdayToday(c.birthday, k7March1995), c.today) << c.birthday;
}

}  // namespace
