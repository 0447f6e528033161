// SPDX-License-Identifier: MIT
#include "updater/explain_user.h"

#include "host/shift_jis.h"
#include "updater/profile_file.h"
#include "updater/report_line.h"

namespace {

std::string N(int64_t v) { return std::to_string(v); }

// The length is taken from the array, not from a terminator, so PutFlagString has to fill all 19
// characters.
std::string Flags(uint16_t word) {
  char text[19];
  PutFlagString(text, word);
  return std::string(text, sizeof text);
}

// One rule: its key and flag, then either why it does not apply or its
// condition and what it does to the bit.
void Rule(std::string& out, int order, const char* key, uint8_t flag, bool active, const std::string& condition,
          bool holds) {
  out += "  rule " + N(order) + " " + key + " " + N(flag) + ": ";
  // Tested before `active`, so a switched-off rule reads as off even for a user who is left alone.
  if (flag >= 15) {
    out += flag == 255 ? "off\r\n" : "off (only flags 0 to 14 are set by rules)\r\n";
    return;
  }
  if (!active) {
    out += "does not apply (the user is left alone)\r\n";
    return;
  }
  out += condition + ": " + (holds ? "yes -> bit " + N(flag) + " set" : "no -> bit " + N(flag) + " cleared") + "\r\n";
}

// Builds text only: the caller evaluates the comparison itself, so `op` has to match the
// expression it passes to Rule as `holds`.
std::string Compare(const std::string& left, int64_t a, const char* op, const char* key, int64_t b) {
  return left + " " + N(a) + " " + op + " " + key + " " + N(b);
}

// The first match is the one reported: a word with bits 15 and 14 both set names bit 15 only. The
// final return relies on the caller having found the user inactive, which leaves a zero word as
// the cause.
std::string WhyLeftAlone(const Settings& s, uint16_t word) {
  if (FlagBitSet(word, kExclusionFlagHigh)) return "excluded by bit 15";
  if (FlagBitSet(word, kExclusionFlagLow)) return "excluded by bit 14";
  if (FlagBitSet(word, s.XFLG)) return "excluded by #XFLG " + N(s.XFLG);
  if (FlagBitSet(word, s.GUESTFLG)) return "excluded by #GUESTFLG " + N(s.GUESTFLG);
  return "inactive: flag word 0";
}

}  // namespace

bool IdMatches(const UserRecord& r, std::string_view id) {
  return host::UpperCaseShiftJis(UserId(r)) == host::UpperCaseShiftJis(id);
}

// Points, activity and both flag words come from the finished evaluation `e`, but each rule's
// condition is worked out again here. A comparison changed in the evaluation has to change here
// too, or the rule lines contradict the new flags.
std::string ExplainUser(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                        const Evaluation& e, uint64_t record_index) {
  std::string out = "User " + std::string(UserId(r)) + " (" + std::string(UserHandle(r)) + "), record " +
                    N(static_cast<int64_t>(record_index + 1)) + " of the user file\r\n";
  out += "  points: " + N(UserAccess(r)) + " accesses x #ACCWEIT " + N(s.ACCWEIT) + " + " + N(UserPost(r)) +
         " posts x #POSTWEIT " + N(s.POSTWEIT) + " + " + N(UserUpLoad(r)) + " uploads x #ULWEIT " + N(s.ULWEIT) +
         " - " + N(UserDownLoad(r)) + " downloads x #DLWEIT " + N(s.DLWEIT) + " = " + N(e.points) + "\r\n";
  out += "  flags " + Flags(e.old_flags) + ": " +
         (e.active ? std::string("active (not excluded, flag word not 0)") : WhyLeftAlone(s, e.old_flags)) + "\r\n";
  const bool a = e.active;
  // Rules are listed in order because a later one decides when two name the same flag: a yes from
  // rule 2 and a no from rule 9 leave the bit cleared.
  Rule(out, 1, "#UPLFLG", s.UPLFLG, a, Compare("uploads", UserUpLoad(r), ">=", "#UPL", s.UPL), UserUpLoad(r) >= s.UPL);
  // Strictly greater, unlike the other thresholds: with #MINPOINT 100, 100 points clear the bit
  // and 101 set it.
  Rule(out, 2, "#DLFLG", s.DLFLG, a, Compare("points", e.points, ">", "#MINPOINT", s.MINPOINT), e.points > s.MINPOINT);
  {
    uint32_t size = 0;
    std::string path;
    // The profile is looked for only when the rule can apply; otherwise `size` stays 0 and Rule
    // never shows the condition.
    const bool found = s.PROFFLG < 15 && a && FindProfile(s, UserId(r), &size, &path);
    std::string condition =
        found ? "profile " + path + ", " + N(size) + " bytes >= #PROFSIZE " + N(s.PROFSIZE) : "no profile found";
    if (!found && s.PROFFLG < 15 && a) {
      const host::Folder& folder = ProfileFolder(s);
      condition += host::IsPlainFileName(UserId(r))
                       ? " (looked for " + folder.path + folder.prefix + std::string(UserId(r)) + ".PRF, any letter case)"
                       : " (the ID is no file name)";
    }
    // `found` is needed besides the size: with #PROFSIZE 0, a missing profile's size of 0 would
    // pass.
    Rule(out, 3, "#PROFFLG", s.PROFFLG, a, condition, found && size >= s.PROFSIZE);
  }
  // The four arrays run in parallel: index 0 is rule 4 with the #L1 keys, index 4 is rule 8 with
  // the #L5 keys.
  const int32_t levels[] = {s.L1POINT, s.L2POINT, s.L3POINT, s.L4POINT, s.L5POINT};
  const uint8_t level_flags[] = {s.L1FLG, s.L2FLG, s.L3FLG, s.L4FLG, s.L5FLG};
  const char* flag_keys[] = {"#L1FLG", "#L2FLG", "#L3FLG", "#L4FLG", "#L5FLG"};
  const char* point_keys[] = {"#L1POINT", "#L2POINT", "#L3POINT", "#L4POINT", "#L5POINT"};
  for (int i = 0; i < 5; ++i)
    Rule(out, 4 + i, flag_keys[i], level_flags[i], a, Compare("points", e.points, ">=", point_keys[i], levels[i]),
         e.points >= levels[i]);
  Rule(out, 9, "#POSTFLG", s.POSTFLG, a, Compare("posts", UserPost(r), ">=", "#POST", s.POST), UserPost(r) >= s.POST);
  Rule(out, 10, "#ACCESSFLG", s.ACCESSFLG, a, Compare("accesses", UserAccess(r), ">=", "#ACCESS", s.ACCESS),
       UserAccess(r) >= s.ACCESS);
  const std::string_view birthday = PersonBirthday(person);
  const uint8_t age = AgeOf(birthday, today);
  Rule(out, 11, "#AGEFLG", s.AGEFLG, a,
       "age " + N(age) + " (birthday " + std::string(birthday) + ") >= #AGE " + N(s.AGE), age >= s.AGE);
  // Does not depend on `a`, so it also appears for a user whom the rules leave alone.
  if (PersonFileNeeded(s) && s.BDAY && IsBirthdayToday(birthday, today)) out += "  today is the birthday\r\n";
  out += "  old " + Flags(e.old_flags) + " -> new " + Flags(e.new_flags) + "\r\n";
  return out;
}
