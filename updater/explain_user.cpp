// SPDX-License-Identifier: MIT
#include "updater/explain_user.h"

#include <iterator>

#include "host/shift_jis.h"
#include "updater/profile_file.h"
#include "updater/report_line.h"

namespace {

// Builds the text that shows how one user's flags came about. The points and the old and new flag
// words come from a finished Evaluation, while each rule is measured again through kRules,
// Measured and RuleHolds, the path EvaluateFlags takes too, so the printed conditions follow the
// same tests. The profile rule alone goes its own way, because its line names the file as well as
// the size.
std::string N(int64_t v) { return std::to_string(v); }

std::string Flags(uint16_t word) {
  char text[19];
  PutFlagString(text, word);
  return std::string(text, sizeof text);
}

// One rule: its key and flag, then either why it does not apply or its
// condition and what it does to the bit.
void RuleLine(std::string& out, size_t order, const char* key, uint8_t flag, bool active, const std::string& condition,
              bool holds) {
  out += "  rule " + N(static_cast<int64_t>(order)) + " " + key + " " + N(flag) + ": ";
  // Tested before `active`, so a rule that is off reads as off even for an excluded user.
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

// " >= #UPL 3"
std::string AgainstThreshold(const Rule& rule, const Settings& s) {
  return std::string(rule.above ? " > " : " >= ") + rule.threshold_key + " " + N(rule.threshold(s));
}

// "uploads 5 >= #UPL 3"; `detail` follows the measure.
std::string Compare(const Rule& rule, const Settings& s, int64_t measured, const std::string& detail = "") {
  return std::string(rule.words) + " " + N(measured) + detail + AgainstThreshold(rule, s);
}

// The profile rule's condition: the profile found, or where it was looked for.
std::string ProfileCondition(const Settings& s, const Rule& rule, const UserRecord& r, bool looked, int64_t* measured) {
  uint32_t size = 0;
  std::string path;
  // Without `looked` no folder is searched. A missing profile measures -1, as in Measured, which
  // keeps it apart from an empty one of 0 bytes.
  const bool found = looked && FindProfile(s, UserId(r), &size, &path);
  *measured = found ? int64_t{size} : -1;
  if (found)
    return std::string(rule.words) + " " + path + ", " + N(size) + " bytes" + AgainstThreshold(rule, s);
  std::string condition = "no profile found";
  if (looked) {
    const host::Folder& folder = ProfileFolder(s);
    condition += host::IsPlainFileName(UserId(r))
                     ? " (looked for " + folder.path + folder.prefix + std::string(UserId(r)) + ".PRF, any letter case)"
                     : " (the ID is no file name)";
  }
  return condition;
}

// Tests in the order of Excluded and names the first match: with #XFLG 15 and bit 15 set, the
// answer is bit 15. The last return is right only for a user who is not active, so call it for no
// other.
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

std::string ExplainUser(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                        const Evaluation& e, uint64_t record_index) {
  std::string out = "User " + std::string(UserId(r)) + " (" + std::string(UserHandle(r)) + "), record " +
                    N(static_cast<int64_t>(record_index + 1)) + " of the user file\r\n";
  // The points were held to the 32-bit range by ComputePoints, so with huge counts they can differ
  // from the sum of the terms printed before them.
  out += "  points: " + N(UserAccess(r)) + " accesses x #ACCWEIT " + N(s.ACCWEIT) + " + " + N(UserPost(r)) +
         " posts x #POSTWEIT " + N(s.POSTWEIT) + " + " + N(UserUpLoad(r)) + " uploads x #ULWEIT " + N(s.ULWEIT) +
         " - " + N(UserDownLoad(r)) + " downloads x #DLWEIT " + N(s.DLWEIT) + " = " + N(e.points) + "\r\n";
  out += "  flags " + Flags(e.old_flags) + ": " +
         (e.active ? std::string("active (not excluded, flag word not 0)") : WhyLeftAlone(s, e.old_flags)) + "\r\n";
  const bool a = e.active;
  const std::string_view birthday = PersonBirthday(person);
  // The null is the profile probe, which Measured calls for kProfile: that measure must never
  // reach Measured from here, hence the branch in the loop.
  const UserFacts user{s, r, person, today, e.points, nullptr};
  for (size_t i = 0; i < std::size(kRules); ++i) {
    const Rule& rule = kRules[i];
    const uint8_t flag = s.*rule.flag;
    int64_t measured = 0;
    std::string condition;
    if (rule.measure == Measure::kProfile) {
      // Searches only when the rule is on and the user active, as the evaluation does.
      condition = ProfileCondition(s, rule, r, flag < 15 && a, &measured);
    } else {
      measured = Measured(rule.measure, user);
      const std::string detail = rule.measure == Measure::kAge ? " (birthday " + std::string(birthday) + ")" : "";
      condition = Compare(rule, s, measured, detail);
    }
    // For a rule that is off or a user left alone, RuleLine returns before it uses the condition
    // or the result.
    RuleLine(out, i + 1, rule.key, flag, a, condition, RuleHolds(rule, s, measured));
  }
  if (PersonFileNeeded(s) && s.BDAY && IsBirthdayToday(birthday, today)) out += "  today is the birthday\r\n";
  out += "  old " + Flags(e.old_flags) + " -> new " + Flags(e.new_flags) + "\r\n";
  return out;
}
