#include "updater/report_line.h"

#include <array>

#include "common/number_text.h"
#include "host/shift_jis.h"

namespace {

constexpr size_t kIdWidth = 8;
constexpr size_t kHandleWidth = 16;
constexpr size_t kPointsWidth = 7;

// The eight characters of each byte of a flag word, bit 0 first.
using FlagByteTable = std::array<std::array<char, 8>, 256>;
constexpr FlagByteTable MakeFlagByteTable() {
  FlagByteTable t{};
  for (size_t b = 0; b < 256; ++b)
    for (size_t i = 0; i < 8; ++i) t[b][i] = (b >> i) & 1 ? 'O' : '-';
  return t;
}
constexpr FlagByteTable kFlagBytes = MakeFlagByteTable();

}  // namespace

void AppendFlagString(std::string& out, uint16_t flags) {
  char text[19];
  text[0] = '[';
  const auto& low = kFlagBytes[flags & 0xFF];
  const auto& high = kFlagBytes[flags >> 8];
  std::copy(low.begin(), low.end(), text + 1);
  text[9] = ':';
  std::copy(high.begin(), high.end(), text + 10);
  text[18] = ']';
  out.append(text, sizeof text);
}

void AppendHandleColumn(std::string& out, std::string_view handle) {
  handle = handle.substr(0, kHandleWidth);
  size_t i = 0;
  while (i < handle.size() && i + 1 < kHandleWidth) i += host::CharLengthAt(handle, i);
  // `i` is where the character that holds the 16th byte starts.
  bool split = i == kHandleWidth - 1 && i < handle.size() &&
               host::IsShiftJisLead(static_cast<unsigned char>(handle[i]));
  if (split) handle = handle.substr(0, i);
  out.append(handle);
  out.append(kHandleWidth - handle.size(), ' ');
}

void AppendReportLine(std::string& out, const UserRecord& r, int32_t points, uint16_t old_flags,
                      uint16_t new_flags) {
  std::string_view id = UserId(r);
  if (id.size() < kIdWidth) out.append(kIdWidth - id.size(), ' ');
  out.append(id);
  out.push_back(' ');
  AppendHandleColumn(out, UserHandle(r));
  AppendDecimal(out, points, kPointsWidth);
  out.append(" : ");
  AppendFlagString(out, old_flags);
  out.append("->");
  AppendFlagString(out, new_flags);
  out.append("\r\n");
}
