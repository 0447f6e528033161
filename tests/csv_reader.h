// SPDX-License-Identifier: MIT
// Splits one CSV line (without its line end) as RFC 4180 reads it: fields
// separated by commas, a quoted field's doubled quote is one quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test {

inline std::vector<std::string> ParseCsvLine(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace test
