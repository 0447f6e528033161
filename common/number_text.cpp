// SPDX-License-Identifier: MIT
#include "common/number_text.h"

#include <cstring>

// Writes *value only when it returns true, so a caller's default survives text that is no number.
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
      // Tested after each digit, so v cannot wrap however long the text is, and leading zeros cost
      // nothing.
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
  // Negates modulo 2^32, which holds for the full hex range too: "-$1" gives $FFFFFFFF, read back
  // as -1.
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

namespace {

// "00" to "99": two digits a division, written from the right.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

// Fills `digits` from the right, then copies: 12345 puts down 45, then 23, then the single 1.
// `out` needs room for the larger of `width` and the number's length; no terminating zero is
// written.
char* PutDecimal(char* out, int64_t v, size_t width) {
  char digits[kMaxDecimal];
  char* const end = digits + sizeof digits;
  char* p = end;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (u >= 100) {
    const size_t pair = static_cast<size_t>(u % 100) * 2;
    u /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + pair, 2);
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + u * 2, 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (v < 0) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  if (width > n) {
    std::memset(out, ' ', width - n);
    out += width - n;
  }
  std::memcpy(out, p, n);
  return out + n;
}

void AppendDecimal(std::string& out, int64_t v, size_t width) {
  // Columns beyond the buffer's 20 are padded here first: width 25 appends 5 spaces, then a field
  // of 20.
  if (width > kMaxDecimal) out.append(width - kMaxDecimal, ' ');
  char buf[kMaxDecimal];
  out.append(buf, static_cast<size_t>(PutDecimal(buf, v, width > kMaxDecimal ? kMaxDecimal : width) - buf));
}
