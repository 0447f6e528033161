// SPDX-License-Identifier: MIT
// libFuzzer target: an export line for arbitrary records must read back,
// as RFC 4180 splits it, into the twelve fields holding the records' texts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "exporter/export_line.h"
#include "tests/csv_reader.h"

namespace {


// Checks that an export line survives a round trip: records filled from the fuzzer's bytes are
// formatted by AppendExportLine, split again by a CSV reader, and compared with the texts and
// numbers taken straight from the records.
std::string Count(uint16_t n) {
  std::string s;
  AppendDecimal(s, n);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UserRecord user{};
  PersonRecord person{};
  // A short input leaves the rest of the records zero; bytes beyond both records are ignored.
  std::memcpy(user.bytes, data, size < sizeof user.bytes ? size : sizeof user.bytes);
  if (size > sizeof user.bytes) {
    size_t rest = size - sizeof user.bytes;
    std::memcpy(person.bytes, data + sizeof user.bytes, rest < sizeof person.bytes ? rest : sizeof person.bytes);
  }
  std::string line;
  AppendExportLine(line, user, person);
  // The size is tested first, since `size() - 2` would wrap on a shorter line.
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  std::vector<std::string> f = test::ParseCsvLine(std::string_view(line).substr(0, line.size() - 2));
  std::vector<std::string> want = {
      std::string(UserId(user)),        std::string(UserHandle(user)),     "",
      Count(UserAccess(user)),          Count(UserPost(user)),             Count(UserUpLoad(user)),
      Count(UserDownLoad(user)),        std::string(PersonName(person)),   std::string(PersonPhone(person)),
      std::string(PersonAddress(person)), std::string(PersonBirthday(person)), std::string(PersonOccup(person))};
  // The field count is compared too, so a comma or quote in a text that split a field would trap.
  if (f != want) __builtin_trap();
  return 0;
}
