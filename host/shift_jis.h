// SPDX-License-Identifier: MIT
// Shift-JIS byte rules: a lead byte takes the next byte with it, so that byte
// is never a path separator and never an ASCII letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

inline bool IsShiftJisLead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length of the character that starts at `i`: 2 for a lead byte with a byte
// after it, else 1.
inline size_t CharLengthAt(std::string_view s, size_t i) {
  return (IsShiftJisLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Capitals for "a".."z" (small letters for "A".."Z"); both bytes of a
// double-byte character stay as they are.
std::string UpperCaseShiftJis(std::string_view s);
std::string LowerCaseShiftJis(std::string_view s);
// True when `a` and `b` differ at most in the letter case of single-byte
// letters (what the old host took for one name); no string is made.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// True when the last character of `s` is the single byte `c` (not the second
// byte of a double-byte character).
bool EndsInSingleByte(std::string_view s, char c);

// True when `s` holds the single-byte character `c` anywhere.
bool HoldsSingleByte(std::string_view s, char c);

// Appends `sjis` (code page 932) to `out` as UTF-8; a byte that does not
// convert becomes U+FFFD. Everything is converted: a character split at the
// end of `sjis` is two bad bytes.
// Returns how many bytes became U+FFFD.
size_t AppendUtf8FromShiftJis(std::string& out, std::string_view sjis);

}  // namespace host
