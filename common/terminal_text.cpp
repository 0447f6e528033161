// SPDX-License-Identifier: MIT
#include "common/terminal_text.h"

namespace {

bool IsControl(char c) {
  // Where char is signed, bytes 80-FF would be negative and pass for controls without the cast.
  const unsigned char b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string ShownOnTerminal(std::string_view text) {
  std::string shown(text);
  for (size_t i = 0; i < shown.size(); ++i) {
    // A CR or LF outside such a pair is marked: "a\rb\r\n" becomes "a?b\r\n".
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') {
      ++i;  // a line's end
    } else if (IsControl(shown[i])) {
      shown[i] = '?';
    }
  }
  return shown;
}

std::string LineOnTerminal(std::string_view line) {
  std::string shown(line);
  const size_t body = line.ends_with("\r\n") ? line.size() - 2 : line.size();
  for (size_t i = 0; i < body; ++i)
    if (IsControl(shown[i])) shown[i] = '?';
  return shown;
}
