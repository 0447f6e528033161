// SPDX-License-Identifier: MIT
#include "updater/report_line.h"

#include <array>
#include <cstring>

#include "common/number_text.h"
#include "host/shift_jis.h"

namespace {

// The ID and handle widths are in bytes and enter kMaxReportLine as its 8 and 16, so neither can
// grow alone without FormatReportLine outrunning its buffer.
constexpr size_t kIdWidth = 8;
constexpr size_t kHandleWidth = 16;
constexpr size_t kPointsWidth = 7;

// The eight characters of each byte of a flag word, bit 0 first.
using FlagByteTable = std::array<std::array<char, 8>, 256>;
// Filled at compile time, so PutFlagString copies two entries instead of testing sixteen bits:
// byte 0x05 has bits 0 and 2 set and gives "O-O-----".
constexpr FlagByteTable MakeFlagByteTable() {
  FlagByteTable t{};
  for (size_t b = 0; b < 256; ++b)
    for (size_t i = 0; i < 8; ++i) t[b][i] = (b >> i) & 1 ? 'O' : '-';
  return t;
}
constexpr FlagByteTable kFlagBytes = MakeFlagByteTable();

}  // namespace

char* PutFlagString(char* out, uint16_t flags) {
  out[0] = '[';
  std::memcpy(out + 1, kFlagBytes[flags & 0xFF].data(), 8);
  out[9] = ':';
  std::memcpy(out + 10, kFlagBytes[flags >> 8].data(), 8);
  out[18] = ']';
  return out + 19;
}

char* PutHandleColumn(char* out, std::string_view handle) {
  size_t n = handle.size() < kHandleWidth ? handle.size() : kHandleWidth;
  // A trail byte can have a lead byte's value, so the 16th byte cannot be judged alone. After 15
  // single-byte characters i stops at 15, and a lead byte there is cut; from a lead at index 14 i
  // jumps to 16, the pair fits and n stays 16.
  if (n == kHandleWidth) {
    // Find where the character that holds the 16th byte starts.
    size_t i = 0;
    while (i + 1 < kHandleWidth) i += host::IsShiftJisLead(static_cast<unsigned char>(handle[i])) ? 2 : 1;
    if (i == kHandleWidth - 1 && host::IsShiftJisLead(static_cast<unsigned char>(handle[i]))) n = i;
  }
  std::memcpy(out, handle.data(), n);
  std::memset(out + n, ' ', kHandleWidth - n);
  return out + kHandleWidth;
}

size_t FormatReportLine(char (&buf)[kMaxReportLine], const UserRecord& r, int32_t points, uint16_t old_flags,
                        uint16_t new_flags) {
  char* p = buf;
  std::string_view id = UserId(r);
  // A short ID is right-aligned: "SYSOP" gets three spaces in front.
  if (id.size() < kIdWidth) {
    std::memset(p, ' ', kIdWidth - id.size());
    p += kIdWidth - id.size();
  }
  std::memcpy(p, id.data(), id.size());
  p += id.size();
  *p++ = ' ';
  p = PutHandleColumn(p, UserHandle(r));
  p = PutDecimal(p, points, kPointsWidth);
  std::memcpy(p, " : ", 3);
  p = PutFlagString(p + 3, old_flags);
  *p++ = '-';
  *p++ = '>';
  p = PutFlagString(p, new_flags);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - buf);
}
