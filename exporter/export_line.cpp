#include "exporter/export_line.h"

#include "common/number_text.h"

const std::string_view kExportHeader =
    "\"ID\",\"Handle\",\"Password\",\"Access\",\"Post\",\"UpLoad\",\"DownLoad\",\"Name\","
    "\"Phone\",\"Address\",\"Birthday\",\"Occup\"\r\n";

namespace {

// A Shift-JIS second byte is never 22h, so doubling bytes is exact.
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t q; (q = text.find('"')) != std::string_view::npos; text.remove_prefix(q + 1)) {
    out.append(text.substr(0, q + 1));
    out.push_back('"');
  }
  out.append(text);
  out.push_back('"');
}

void AppendCount(std::string& out, uint16_t n) {
  out.push_back(',');
  AppendDecimal(out, n);
}

}  // namespace

void AppendExportLine(std::string& out, const UserRecord& user, const PersonRecord& person) {
  AppendQuoted(out, UserId(user));
  out.push_back(',');
  AppendQuoted(out, UserHandle(user));
  out.append(",\"\"");
  AppendCount(out, UserAccess(user));
  AppendCount(out, UserPost(user));
  AppendCount(out, UserUpLoad(user));
  AppendCount(out, UserDownLoad(user));
  for (std::string_view text : {PersonName(person), PersonPhone(person), PersonAddress(person),
                                PersonBirthday(person), PersonOccup(person)}) {
    out.push_back(',');
    AppendQuoted(out, text);
  }
  out.append("\r\n");
}
