// SPDX-License-Identifier: MIT
#include "updater/restore_record.h"

#include "host/shift_jis.h"

namespace {

// Reads an unsigned number in `base` at the front of `text` that fits in 64
// bits, and the separator after it.
bool TakeNumber(std::string_view& text, unsigned base, char end, unsigned long long* v) {
  // `text` moves on only when the whole read succeeds, so a caller may try again with another
  // separator; `*v` is overwritten either way.
  size_t i = 0;
  *v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] < static_cast<char>('0' + base)) {
    const unsigned digit = static_cast<unsigned>(text[i++] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap unnoticed: in base 10,
    // 1844674407370955161 may still take a 5, which gives the largest 64-bit value, but not a 6.
    if (*v > (~0ull - digit) / base) return false;  // does not fit
    *v = *v * base + digit;
  }
  if (i == 0 || i >= text.size() || text[i] != end) return false;
  text.remove_prefix(i + 1);
  return true;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

}  // namespace

std::string OctalMode(unsigned v) {
  std::string s;
  // Runs at least once, so 0 yields a digit too. Digits come lowest first and go in front: 416
  // becomes "640", then "0640".
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
    v >>= 3;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

bool IsRestoreRecordName(std::string_view name) {
  return host::UpperCaseShiftJis(name) == host::UpperCaseShiftJis(kRestoreRecordName);
}

std::string FormatRestoreRecord(const RestoreRecord& r) {
  std::string text = "uprank restore mode=" + OctalMode(r.mode) + " device=" + std::to_string(r.dev) +
                     " inode=" + std::to_string(r.ino);
  // ParseRestoreRecord refuses a stamp that is empty, longer than 32 bytes or holds CR or "]", so
  // `log_stamp` must keep to that to be read back.
  if (r.has_log)
    text += " log-device=" + std::to_string(r.log_dev) + " log-inode=" + std::to_string(r.log_ino) +
            " log-size=" + std::to_string(r.log_size) + " log-heading=" + r.log_stamp;
  return text + "\n";
}

// On false `*r` may be partly filled and must not be used.
bool ParseRestoreRecord(std::string_view text, RestoreRecord* r) {
  unsigned long long mode = 0;
  if (!TakeWord(text, "uprank restore mode=") || !TakeNumber(text, 8, ' ', &mode) || mode > 0777 ||
      !TakeWord(text, "device=") || !TakeNumber(text, 10, ' ', &r->dev) || !TakeWord(text, "inode="))
    return false;
  r->mode = static_cast<unsigned>(mode);
  r->has_log = false;
  // Tried on a copy: when a space follows the inode instead of the line's end, `text` still stands
  // at the inode for the second reading.
  std::string_view rest = text;
  if (TakeNumber(rest, 10, '\n', &r->ino)) return rest.empty();
  r->has_log = true;
  if (!TakeNumber(text, 10, ' ', &r->ino) || !TakeWord(text, "log-device=") ||
      !TakeNumber(text, 10, ' ', &r->log_dev) || !TakeWord(text, "log-inode=") ||
      !TakeNumber(text, 10, ' ', &r->log_ino) || !TakeWord(text, "log-size="))
    return false;
  r->log_stamp.clear();
  // An earlier version's record names no heading: its block is never cut.
  if (TakeNumber(text, 10, '\n', &r->log_size)) return text.empty();
  if (!TakeNumber(text, 10, ' ', &r->log_size) || !TakeWord(text, "log-heading=")) return false;
  const size_t end = text.find('\n');
  // The newline must be the last byte, so a second line makes the record invalid.
  if (end == std::string_view::npos || end + 1 != text.size() || end == 0 || end > 32) return false;
  if (text.substr(0, end).find_first_of("\r]") != std::string_view::npos) return false;
  r->log_stamp.assign(text.substr(0, end));
  return true;
}
