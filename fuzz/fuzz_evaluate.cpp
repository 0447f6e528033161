// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary user and person records evaluated under
// arbitrary settings and dates, with the report line and notice text built.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/number_text.h"
#include "updater/flag_eval.h"
#include "updater/report_line.h"

namespace {

// Turns the fuzzer's bytes into settings, a profile answer, a date and two records, runs
// EvaluateFlags on them and traps when a rule about the flags or the report line is broken. Reader
// hands out the bytes in sequence, and FuzzProfile stands in for the profile look-up. The order of
// the reads fixes what a saved input means, so moving one changes every case after it.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    // A spent input goes on as zeros, so an input of any length, even empty, makes a complete
    // case.
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  std::string Text(size_t max) {
    size_t len = Byte() % (max + 1);
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }
};

// Profiles from the input too: the rules see whatever a disk could say.
uint32_t g_profile_size = 0;
// Both profile values are set again for each input before EvaluateFlags runs, so no case depends
// on the one before.
bool g_has_profile = false;
bool FuzzProfile(const Settings&, std::string_view, uint32_t* size) {
  *size = g_profile_size;
  return g_has_profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Settings s;
  // Flag numbers mostly small, so that the rules take part.
  auto flag = [&] { uint8_t b = in.Byte(); return static_cast<uint8_t>(b < 200 ? b % 17 : b); };
  s.ACCWEIT = static_cast<int16_t>(in.U16());
  s.POSTWEIT = static_cast<int16_t>(in.U16());
  s.ULWEIT = static_cast<int16_t>(in.U16());
  s.DLWEIT = static_cast<int16_t>(in.U16());
  s.MINPOINT = static_cast<int32_t>(in.U32());
  s.L1POINT = static_cast<int32_t>(in.U32());
  s.L2POINT = static_cast<int32_t>(in.U32());
  s.L3POINT = static_cast<int32_t>(in.U32());
  s.L4POINT = static_cast<int32_t>(in.U32());
  s.L5POINT = static_cast<int32_t>(in.U32());
  s.DLFLG = flag(), s.L1FLG = flag(), s.L2FLG = flag(), s.L3FLG = flag(), s.L4FLG = flag(), s.L5FLG = flag();
  s.XFLG = flag(), s.GUESTFLG = flag(), s.POSTFLG = flag(), s.ACCESSFLG = flag(), s.UPLFLG = flag();
  s.AGEFLG = flag();
  s.AGE = in.Byte();
  s.POST = in.U16(), s.ACCESS = in.U16(), s.UPL = in.U16(), s.PROFSIZE = in.U16();
  s.BDAY = in.Byte() & 1;
  s.PROFFLG = flag();
  g_has_profile = in.Byte() & 1;
  g_profile_size = in.U32();
  // Years 1980 to 2179, months 1 to 12 and days 1 to 31, not matched to each other: 31 February
  // can come up. Braces evaluate left to right, so the year takes the first byte.
  Date today{1980 + in.Byte() % 200, 1 + in.Byte() % 12, 1 + in.Byte() % 31};
  UserRecord user;
  PersonRecord person;
  for (uint8_t& b : user.bytes) b = in.Byte();
  for (uint8_t& b : person.bytes) b = in.Byte();
  Evaluation e = EvaluateFlags(s, user, person, today, FuzzProfile);
  const uint16_t protected_bits = 0x8000;
  // Bit 15 must come out as it went in.
  if ((e.new_flags & protected_bits) != (e.old_flags & protected_bits)) __builtin_trap();
  // A user with no flags at all must not gain one.
  if (e.old_flags == 0 && e.new_flags != 0) __builtin_trap();
  // With bit 15 or 14 set nothing may change: 4001h must come back as 4001h.
  if ((e.old_flags & 0xC000) && e.new_flags != e.old_flags) __builtin_trap();
  char line[kMaxReportLine];
  size_t length = FormatReportLine(line, user, e.points, e.old_flags, e.new_flags);
  // The shortest line allowed is 77 bytes. This test comes first because the next one indexes back
  // from `length`.
  if (length < 8 + 1 + 16 + 7 + 3 + 19 + 2 + 19 + 2 || length > kMaxReportLine) __builtin_trap();
  if (line[length - 2] != '\r' || line[length - 1] != '\n') __builtin_trap();
  std::string notice = s.MSGHEAD;
  AppendDecimal(notice, e.points);
  (void)IsBirthdayToday(PersonBirthday(person), today);
  return 0;
}
