#include "host/shift_jis.h"

namespace host {

std::string UpperCaseShiftJis(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLengthAt(out, i);
    if (n == 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    i += n;
  }
  return out;
}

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
