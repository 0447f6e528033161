#include "updater/flag_eval.h"

#include <limits>

#include "common/number_text.h"

namespace {

// A piece of the birthday (1-based position, two bytes at most) as a number;
// a piece that does not read as one counts as 0.
int32_t BirthdayPiece(std::string_view birthday, size_t position) {
  if (birthday.size() < position) return 0;
  int32_t value = 0;
  if (!ParseNumber(birthday.substr(position - 1, 2), &value)) return 0;
  return value;
}

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

void ApplyRule(FlagBits& bits, uint8_t flag, bool condition) {
  if (flag < 15) bits[flag] = condition ? 1 : 0;
}

}  // namespace

FlagBits UnpackFlags(uint16_t word) {
  FlagBits bits{};
  for (int i = 0; i < 16; ++i) bits[static_cast<size_t>(i)] = static_cast<uint8_t>((word >> i) & 1);
  return bits;
}

uint16_t PackFlags(const FlagBits& bits) {
  unsigned word = 0;
  for (int i = 0; i < 16; ++i) word |= static_cast<unsigned>(bits[static_cast<size_t>(i)] & 1) << i;
  return static_cast<uint16_t>(word);
}

int32_t ComputePoints(const UserRecord& r, const Settings& s) {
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
  int32_t age = today.year - (year + 2000);
  if (month > today.month || (month == today.month && day > today.day)) --age;
  // The pieces are two bytes at most, so this adds a century a few times at most.
  while (age < 0) age += 100;
  return static_cast<uint8_t>(age & 0xFF);
}

bool IsBirthdayToday(std::string_view birthday, Date today) {
  if (!StartsWithDigit(birthday)) return false;
  uint16_t month = static_cast<uint16_t>(BirthdayPiece(birthday, 4));
  uint16_t day = static_cast<uint16_t>(BirthdayPiece(birthday, 7));
  return month == today.month && day == today.day;
}

Evaluation EvaluateFlags(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                         ProfileSizeProbe profile_size) {
  Evaluation e;
  e.old_flags = UserFlags(r);
  FlagBits bits = UnpackFlags(e.old_flags);
  bool excluded = bits[kExclusionFlagHigh] || bits[kExclusionFlagLow] ||
                  (s.XFLG <= 15 && bits[s.XFLG]) || (s.GUESTFLG <= 15 && bits[s.GUESTFLG]);
  e.points = ComputePoints(r, s);
  if (!excluded && e.old_flags != 0) {
    ApplyRule(bits, s.UPLFLG, UserUpLoad(r) >= s.UPL);
    ApplyRule(bits, s.DLFLG, e.points > s.MINPOINT);
    if (s.PROFFLG < 15) {
      uint32_t size = 0;
      ApplyRule(bits, s.PROFFLG, profile_size(s, UserId(r), &size) && size >= s.PROFSIZE);
    }
    ApplyRule(bits, s.L1FLG, e.points >= s.L1POINT);
    ApplyRule(bits, s.L2FLG, e.points >= s.L2POINT);
    ApplyRule(bits, s.L3FLG, e.points >= s.L3POINT);
    ApplyRule(bits, s.L4FLG, e.points >= s.L4POINT);
    ApplyRule(bits, s.L5FLG, e.points >= s.L5POINT);
    ApplyRule(bits, s.POSTFLG, UserPost(r) >= s.POST);
    ApplyRule(bits, s.ACCESSFLG, UserAccess(r) >= s.ACCESS);
    if (s.AGEFLG < 15) ApplyRule(bits, s.AGEFLG, AgeOf(PersonBirthday(person), today) >= s.AGE);
  }
  e.new_flags = PackFlags(bits);
  return e;
}
