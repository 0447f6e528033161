// SPDX-License-Identifier: MIT
#include "updater/flag_eval.h"

#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include "common/number_text.h"

namespace {

// A piece of the birthday (1-based position, two bytes at most) as a number;
// a piece that does not read as one counts as 0. Two digits, the common
// case, are read directly.
int32_t BirthdayPiece(std::string_view birthday, size_t position) {
  // Positions are 1-based, so a text shorter than `position` has no such piece; without this test
  // `substr` could throw on a short birthday.
  if (birthday.size() < position) return 0;
  std::string_view piece = birthday.substr(position - 1, 2);
  // For "85/07/20" position 4 gives "07", hence 0 * 10 + 7 = 7. Anything else, such as a single
  // last digit, goes through ParseNumber.
  if (piece.size() == 2 && piece[0] >= '0' && piece[0] <= '9' && piece[1] >= '0' && piece[1] <= '9')
    return (piece[0] - '0') * 10 + (piece[1] - '0');
  int32_t value = 0;
  if (!ParseNumber(piece, &value)) return 0;
  return value;
}

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// A rule on flag `flag` (only 0-14 are targets) sets or clears its bit.
void ApplyRule(uint16_t& word, uint8_t flag, bool condition) {
  // A flag number of 15 or more switches its rule off, which also keeps bit 15, an exclusion bit,
  // out of reach of the rules.
  if (flag >= 15) return;
  const uint16_t bit = static_cast<uint16_t>(1u << flag);
  word = condition ? static_cast<uint16_t>(word | bit) : static_cast<uint16_t>(word & ~bit);
}

}  // namespace

// The range test comes first because a flag number from the settings may exceed the word's width;
// such a number reads as not set.
bool FlagBitSet(uint16_t word, unsigned flag) { return flag <= 15 && ((word >> flag) & 1u); }

int32_t ComputePoints(const UserRecord& r, const Settings& s) {
  // Each product is widened before multiplying, so nothing overflows ahead of the clamp. Downloads
  // count against the user: weights 1, 5, 10, 3 with counts 100, 20, 4, 30 give 100 + 100 + 40 -
  // 90 = 150.
  int64_t sum = int64_t{s.ACCWEIT} * UserAccess(r) + int64_t{s.POSTWEIT} * UserPost(r) +
                int64_t{s.ULWEIT} * UserUpLoad(r) - int64_t{s.DLWEIT} * UserDownLoad(r);
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

uint8_t AgeOf(std::string_view birthday, Date today) {
  if (!StartsWithDigit(birthday)) return 0;
  int32_t year = BirthdayPiece(birthday, 1);
  int32_t month = BirthdayPiece(birthday, 4);
  int32_t day = BirthdayPiece(birthday, 7);
  // Every year is first taken as 20YY. For "85/07/20" on 2024-03-10: 2024 - 2085 = -61, one less
  // as July is still to come, then + 100 = 38.
  int32_t age = today.year - (year + 2000);
  // This must precede the century step: "24/12/01" on 2024-03-10 goes from 0 to -1 and so becomes
  // 99.
  if (month > today.month || (month == today.month && day > today.day)) --age;
  // The pieces are two bytes at most, so this adds a century a few times at most.
  while (age < 0) age += 100;
  return static_cast<uint8_t>(age & 0xFF);
}

bool IsBirthdayToday(std::string_view birthday, Date today) {
  if (!StartsWithDigit(birthday)) return false;
  uint16_t month = static_cast<uint16_t>(BirthdayPiece(birthday, 4));
  uint16_t day = static_cast<uint16_t>(BirthdayPiece(birthday, 7));
  // The year plays no part, and a piece that reads as 0 matches no real date.
  return month == today.month && day == today.day;
}

namespace {

bool Excluded(const Settings& s, uint16_t word) {
  return FlagBitSet(word, kExclusionFlagHigh) || FlagBitSet(word, kExclusionFlagLow) || FlagBitSet(word, s.XFLG) ||
         FlagBitSet(word, s.GUESTFLG);
}

// Row `i` of the table, its constants folded in: the loop over the rules
// costs what the rules written out one by one would.
template <size_t i>
void ApplyRow(uint16_t& word, const UserFacts& user) {
  constexpr Rule rule = kRules[i];
  const uint8_t flag = user.s.*rule.flag;
  if (flag >= 15) return;
  ApplyRule(word, flag, RuleHolds(rule, user.s, Measured(rule.measure, user)));
}

template <size_t... i>
void ApplyRules(uint16_t& word, const UserFacts& user, std::index_sequence<i...>) {
  (ApplyRow<i>(word, user), ...);
}

}  // namespace

int64_t Measured(Measure measure, const UserFacts& user) {
  switch (measure) {
    case Measure::kUploads: return UserUpLoad(user.r);
    case Measure::kPoints: return user.points;
    case Measure::kProfile: {
      uint32_t size = 0;
      return user.profile_size(user.s, UserId(user.r), &size) ? int64_t{size} : -1;
    }
    case Measure::kPosts: return UserPost(user.r);
    case Measure::kAccesses: return UserAccess(user.r);
    case Measure::kAge: return AgeOf(PersonBirthday(user.person), user.today);
  }
  return 0;
}

bool RulesApply(const Settings& s, uint16_t flags) { return !Excluded(s, flags) && flags != 0; }

Evaluation EvaluateFlags(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                         ProfileSizeProbe profile_size) {
  Evaluation e;
  e.old_flags = UserFlags(r);
  uint16_t word = e.old_flags;
  e.excluded = Excluded(s, word);
  e.points = ComputePoints(r, s);
  e.active = RulesApply(s, word);
  if (e.active) {
    const UserFacts user{s, r, person, today, e.points, profile_size};
    ApplyRules(word, user, std::make_index_sequence<std::size(kRules)>{});
  }
  e.new_flags = word;
  return e;
}
