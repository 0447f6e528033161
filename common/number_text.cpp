// SPDX-License-Identifier: MIT
#include "common/number_text.h"

#include <cstring>

bool ParseNumber(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t v = 0;
  if (i < text.size() && text[i] == '$') {
    if (++i == text.size()) return false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFu) return false;
    }
  } else {
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > 0x7FFFFFFFu) return false;
    }
  }
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

char* PutDecimal(char* out, int64_t v, size_t width) {
  char digits[kMaxDecimal];
  size_t n = 0;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) digits[n++] = '-';
  if (width > n) {
    std::memset(out, ' ', width - n);
    out += width - n;
  }
  while (n > 0) *out++ = digits[--n];
  return out;
}

void AppendDecimal(std::string& out, int64_t v, size_t width) {
  if (width > kMaxDecimal) out.append(width - kMaxDecimal, ' ');
  char buf[kMaxDecimal];
  out.append(buf, static_cast<size_t>(PutDecimal(buf, v, width > kMaxDecimal ? kMaxDecimal : width) - buf));
}
