// SPDX-License-Identifier: MIT
#include "updater/backup_name.h"

std::string BackupName(std::string_view name) {
  std::string out(name);
  if (out.size() < 4 || out[out.size() - 4] != '.') return out + ".bak";
  // Letter for letter in the same case: d -> b, a -> a, t -> k.
  const char small[] = "bak";
  for (size_t i = 0; i < 3; ++i) {
    char& c = out[out.size() - 3 + i];
    const bool capital = c >= 'A' && c <= 'Z';
    c = capital ? static_cast<char>(small[i] - 'a' + 'A') : small[i];
  }
  return out;
}
