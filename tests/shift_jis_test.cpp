// SPDX-License-Identifier: MIT
// Shift-JIS byte rules: letter case and single-byte characters.
#include <gtest/gtest.h>

#include "host/shift_jis.h"

namespace {

TEST(ShiftJis, UpperCaseLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(host::UpperCaseShiftJis("#uddir"), "#UDDIR");
  // 0x83 0x61 is one character whose second byte looks like "a".
  EXPECT_EQ(host::UpperCaseShiftJis("a\x83\x61z"), "A\x83\x61Z");
}

TEST(ShiftJis, EndsInSingleByteJudgesByCharacters) {
  EXPECT_TRUE(host::EndsInSingleByte("C:\\BBS\\", '\\'));
  EXPECT_FALSE(host::EndsInSingleByte("C:\\BBS\\\x95\x5C", '\\'));    // ends in a Kanji
  EXPECT_FALSE(host::EndsInSingleByte("C:\\\x83\x5C", '\\'));         // ends in a Katakana
  EXPECT_TRUE(host::EndsInSingleByte("C:\\\x95\x5C\\", '\\'));
  EXPECT_TRUE(host::EndsInSingleByte("C:", ':'));
  EXPECT_FALSE(host::EndsInSingleByte("C:\\\x81\\", '\\'));  // 81 5C: one character
  EXPECT_FALSE(host::EndsInSingleByte("", '\\'));
}

}  // namespace
