// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary user and person records evaluated under
// arbitrary settings (every rule of the table) and dates, with the report
// line and notice text built.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/number_text.h"
#include "fuzz/fuzz_settings.h"
#include "updater/flag_eval.h"
#include "updater/report_line.h"
#include "updater/run_summary.h"

namespace {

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
  fuzz::Reader in{data, size};
  const Settings s = fuzz::SettingsFrom(in);
  g_has_profile = in.Byte() & 1;
  g_profile_size = in.U32();
  Date today{1980 + in.Byte() % 200, 1 + in.Byte() % 12, 1 + in.Byte() % 31};
  UserRecord user;
  PersonRecord person;
  for (uint8_t& b : user.bytes) b = in.Byte();
  for (uint8_t& b : person.bytes) b = in.Byte();
  Evaluation e = EvaluateFlags(s, user, person, today, FuzzProfile);
  const uint16_t protected_bits = 0x8000;
  if ((e.new_flags & protected_bits) != (e.old_flags & protected_bits)) __builtin_trap();
  if (e.old_flags == 0 && e.new_flags != 0) __builtin_trap();
  if ((e.old_flags & 0xC000) && e.new_flags != e.old_flags) __builtin_trap();
  // Only the bits of the rules change (those the summary counts).
  if ((e.old_flags ^ e.new_flags) & ~RuleBits(s)) __builtin_trap();
  char line[kMaxReportLine];
  size_t length = FormatReportLine(line, user, e.points, e.old_flags, e.new_flags);
  if (length < 8 + 1 + 16 + 7 + 3 + 19 + 2 + 19 + 2 || length > kMaxReportLine) __builtin_trap();
  if (line[length - 2] != '\r' || line[length - 1] != '\n') __builtin_trap();
  std::string notice = s.MSGHEAD;
  AppendDecimal(notice, e.points);
  (void)IsBirthdayToday(PersonBirthday(person), today);
  return 0;
}
