// SPDX-License-Identifier: MIT
// Numbers read as the configuration writes them, and decimals written.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/number_text.h"

namespace {

// Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while decimals stop at 2147483647 on
// either side of zero. The value decides, not the digit count: $000000001 and $100000000 both have
// nine digits, and only the second is refused.
TEST(ParseNumber, AcceptsAndRefusesAsTheConfigurationWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"500", true, 500},         {"+7", true, 7},
      {"-1", true, -1},         {"  42", true, 42},         {"$0F", true, 15},
      {"$ff", true, 255},       {"$FFFFFFFF", true, -1},    {"-$10", true, -16},
      {"2147483647", true, 2147483647},                     {"-2147483647", true, -2147483647},
      {"-2147483648", false, 0}, {"2147483648", false, 0},  {"$100000000", false, 0},
      {"12abc", false, 0},      {"", false, 0},             {"-", false, 0},
      {"$", false, 0},          {"1 ", false, 0},           {"0x10", false, 0},
      {"$000000001", true, 1},  {"00000000000000000000000000000012", true, 12},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << c.text;
    // For a refused text only the false return is checked; what `v` then holds is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(AppendDecimal, RightAlignsAndNeverCuts) {
  struct Case {
    int64_t v;
    // A minimum, not a limit: -5 in width 7 gets five spaces, while 10000000 keeps its eight
    // digits.
    size_t width;
    const char* text;
  } cases[] = {{0, 7, "      0"},        {-5, 7, "     -5"},        {1234567, 7, "1234567"},
               {10000000, 7, "10000000"}, {-1000000, 7, "-1000000"}, {-2147483648LL, 0, "-2147483648"},
               {65535, 0, "65535"}};
  for (const Case& c : cases) {
    std::string out;
    AppendDecimal(out, c.v, c.width);
    EXPECT_EQ(out, c.text);
  }
}

TEST(PutDecimal, EveryLengthAndBothEndsOfTheRange) {
  for (int64_t v : {int64_t{0}, int64_t{7}, int64_t{9}, int64_t{10}, int64_t{99}, int64_t{100}, int64_t{101},
                    int64_t{999}, int64_t{1000}, int64_t{65535}, int64_t{-1}, int64_t{-10}, int64_t{-100},
                    int64_t{2147483647}, int64_t{-2147483647} - 1, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min()}) {
    char out[kMaxDecimal + 8];
    // PutDecimal returns the position just past its last character, so the difference is the
    // length and no terminator is needed. The call finishes before the string copies from `out`.
    EXPECT_EQ(std::string(out, static_cast<size_t>(PutDecimal(out, v) - out)), std::to_string(v));
  }
}

}  // namespace
