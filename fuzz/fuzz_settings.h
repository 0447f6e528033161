// SPDX-License-Identifier: MIT
// The evaluation target's settings from fuzzer bytes: every rule of the table
// with its flag and threshold, the weights, the exclusions and the switches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/rule_table.h"
#include "updater/settings.h"

namespace fuzz {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  std::string Text(size_t max) {
    size_t len = Byte() % (max + 1);
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }
};

// Flag numbers mostly small, so that the rules take part.
inline uint8_t FlagNumber(Reader& in) {
  const uint8_t b = in.Byte();
  return static_cast<uint8_t>(b < 200 ? b % 17 : b);
}

inline Settings SettingsFrom(Reader& in) {
  Settings s;
  s.ACCWEIT = static_cast<int16_t>(in.U16());
  s.POSTWEIT = static_cast<int16_t>(in.U16());
  s.ULWEIT = static_cast<int16_t>(in.U16());
  s.DLWEIT = static_cast<int16_t>(in.U16());
  for (const Rule& rule : kRules) {
    s.*rule.flag = FlagNumber(in);
    rule.set_threshold(s, static_cast<int32_t>(in.U32()));
  }
  s.XFLG = FlagNumber(in);
  s.GUESTFLG = FlagNumber(in);
  s.BDAY = in.Byte() & 1;
  return s;
}

}  // namespace fuzz
