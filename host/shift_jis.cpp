// SPDX-License-Identifier: MIT
#include "host/shift_jis.h"

#include <iconv.h>

#include <cerrno>

namespace host {

namespace {

// Walks Shift-JIS text by whole characters from its start, since a byte alone does not tell
// whether it is a letter or the second half of a double-byte character. The case, comparison and
// search functions take their steps from CharLengthAt; AppendUtf8FromShiftJis leaves the splitting
// to iconv and steps over what it rejects.
std::string ShiftLetters(std::string_view s, char from, char to) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLengthAt(out, i);
    if (n == 1 && out[i] >= from && out[i] <= from + 25) out[i] = static_cast<char>(out[i] - from + to);
    i += n;
  }
  return out;
}

}  // namespace

std::string UpperCaseShiftJis(std::string_view s) { return ShiftLetters(s, 'a', 'A'); }
std::string LowerCaseShiftJis(std::string_view s) { return ShiftLetters(s, 'A', 'a'); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto capital = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size();) {
    const size_t n = CharLengthAt(a, i);
    // The length comes from `a` alone: where only one side has a lead byte, the first bytes differ
    // and the test fails there.
    if (n == 2 ? a[i] != b[i] || a[i + 1] != b[i + 1] : capital(a[i]) != capital(b[i])) return false;
    i += n;
  }
  return true;
}

bool EndsInSingleByte(std::string_view s, char c) {
  size_t last = std::string_view::npos;
  // For the bytes 83 5C the walk ends with `last` = 0, not 1, so the 5C is not taken for a
  // backslash; an empty `s` leaves npos.
  for (size_t i = 0; i < s.size(); i += CharLengthAt(s, i)) last = i;
  return last != std::string_view::npos && last == s.size() - 1 && s[last] == c;
}

bool HoldsSingleByte(std::string_view s, char c) {
  for (size_t i = 0; i < s.size();) {
    size_t n = CharLengthAt(s, i);
    if (n == 1 && s[i] == c) return true;
    i += n;
  }
  return false;
}

size_t AppendUtf8FromShiftJis(std::string& out, std::string_view sjis) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  static const char kReplacement[] = "\xEF\xBF\xBD";
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out.append(sjis);  // no converter on this host: the bytes as they are
    return 0;
  }
  size_t replaced = 0;
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size();
  char chunk[1024];
  while (in_left > 0) {
    char* o = chunk;
    size_t o_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(chunk, static_cast<size_t>(o - chunk));
    // E2BIG only means that `chunk` is full: the loop goes on with the input left.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: one byte that is no character, shown as U+FFFD.
      out.append(kReplacement);
      ++replaced;
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return replaced;
}

}  // namespace host
