#include "updater/report_line.h"

#include "common/number_text.h"

namespace {

constexpr size_t kIdWidth = 8;
constexpr size_t kHandleWidth = 16;
constexpr size_t kPointsWidth = 7;

void AppendFlagString(std::string& out, uint16_t flags) {
  out.push_back('[');
  for (int i = 0; i < 16; ++i) {
    if (i == 8) out.push_back(':');
    out.push_back((flags >> i) & 1 ? 'O' : '-');
  }
  out.push_back(']');
}

}  // namespace

std::string FlagString(uint16_t flags) {
  std::string out;
  AppendFlagString(out, flags);
  return out;
}

void AppendReportLine(std::string& out, const UserRecord& r, int32_t points, uint16_t old_flags,
                      uint16_t new_flags) {
  std::string_view id = UserId(r);
  if (id.size() < kIdWidth) out.append(kIdWidth - id.size(), ' ');
  out.append(id);
  out.push_back(' ');
  std::string_view handle = UserHandle(r).substr(0, kHandleWidth);
  out.append(handle);
  out.append(kHandleWidth - handle.size(), ' ');
  AppendDecimal(out, points, kPointsWidth);
  out.append(" : ");
  AppendFlagString(out, old_flags);
  out.append("->");
  AppendFlagString(out, new_flags);
  out.append("\r\n");
}
