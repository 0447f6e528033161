#include "updater/flag_eval.h"

#include <limits>

#include "common/number_text.h"
#include "common/utility.h"
#include "host/dos_path.h"
#include "host/files.h"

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
  int32_t t = today.year - (year + 2000);
  if (t < 0) t += 100;
  int32_t age = t & 0xFF;
  if (month > today.month || (month == today.month && day > today.day)) --age;
  if (age < 0) age += 100;
  return static_cast<uint8_t>(age);
}

bool IsBirthdayToday(std::string_view birthday, Date today) {
  if (!StartsWithDigit(birthday)) return false;
  uint16_t month = static_cast<uint16_t>(BirthdayPiece(birthday, 4));
  uint16_t day = static_cast<uint16_t>(BirthdayPiece(birthday, 7));
  return month == today.month && day == today.day;
}

bool ProfileLargeEnough(const Settings& s, std::string_view id) {
  // An ID that is not a plain file name would reach outside the directory.
  if (!host::IsPlainFileName(id)) return false;
  std::string name = s.PROFDIR;
  name.append(id);
  name += ".PRF";
  host::FoundEntry entry;
  return host::FindFirst(name, &entry) && entry.size >= s.PROFSIZE;
}

Evaluation EvaluateFlags(const Settings& s, const UserRecord& r, const PersonRecord& person,
                         Date today) {
  Evaluation e;
  e.old_flags = UserFlags(r);
  FlagBits bits = UnpackFlags(e.old_flags);
  bool excluded = bits[kExclusionFlagHigh] || bits[kExclusionFlagLow] ||
                  (s.XFLG <= 15 && bits[s.XFLG]) || (s.GUESTFLG <= 15 && bits[s.GUESTFLG]);
  e.points = ComputePoints(r, s);
  if (!excluded && e.old_flags != 0) {
    ApplyRule(bits, s.UPLFLG, UserUpLoad(r) >= s.UPL);
    ApplyRule(bits, s.DLFLG, e.points > s.MINPOINT);
    if (s.PROFFLG < 15) ApplyRule(bits, s.PROFFLG, ProfileLargeEnough(s, UserId(r)));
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

Evaluation EvaluateUser(const Settings& s, const UserRecord& r, uint32_t record_index,
                        RecordFile& person_file, PersonRecord& person, Date today) {
  if (PersonFileNeeded(s)) {
    SeekRecord(person_file, record_index);
    ReadRecord(person_file, person.bytes);
    CheckIO();
  }
  return EvaluateFlags(s, r, person, today);
}
