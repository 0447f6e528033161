#include "host/shift_jis.h"

namespace host {

namespace {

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

bool EndsInSingleByte(std::string_view s, char c) {
  size_t last = std::string_view::npos;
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

}  // namespace host
