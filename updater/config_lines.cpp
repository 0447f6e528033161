// SPDX-License-Identifier: MIT
#include "updater/config_lines.h"

// Takes lines off an open text one byte at a time, and judges the raw bytes at a line's start and
// after a number's token.
bool LineReader::Next(std::string* line) {
  constexpr size_t kKeptBytes = 1 << 16;
  line->clear();
  if (done) return false;
  for (int c; (c = PeekText(f)) >= 0 && c != 0x1A; AdvanceText(f)) {
    if (c == '\r' || c == '\n') {
      AdvanceText(f);
      if (c == '\r' && PeekText(f) == '\n') AdvanceText(f);
      ++number;
      return true;
    }
    // Bytes past the limit are still consumed, so the line numbers stay right.
    if (line->size() < kKeptBytes) line->push_back(static_cast<char>(c));
  }
  done = true;
  // Data that ends in a line end gives no extra empty line.
  if (line->empty()) return false;
  ++number;
  return true;
}

bool StartsWithByteOrderMark(std::string_view line) { return line.starts_with("\xEF\xBB\xBF"); }

AfterNumber WhatFollowsNumber(std::string_view line, size_t end, std::string* rest) {
  size_t at = end;
  while (at < line.size() && static_cast<unsigned char>(line[at]) <= 0x20) ++at;
  if (at >= line.size()) return AfterNumber::kNothing;
  *rest = std::string(line.substr(at, 80));
  return line[at] >= '0' && line[at] <= '9' ? AfterNumber::kDigits : AfterNumber::kText;
}
