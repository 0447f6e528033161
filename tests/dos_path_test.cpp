// SPDX-License-Identifier: MIT
// DOS paths mapped onto host paths, and plain file names.
#include <gtest/gtest.h>

#include "host/dos_path.h"

namespace {

// The byte 5C after 95 is the second half of a Shift-JIS character, not a separator, and must
// stay. "1:" is kept because a digit is no drive letter.
TEST(DosPath, MapsSeparatorsAndDrives) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"others\\user.dat", "others/user.dat"}, {"D:\\BBS\\USERS\\user.dat", "/BBS/USERS/user.dat"},
      {"C:user.dat", "user.dat"},                {"/tmp/x/user.dat", "/tmp/x/user.dat"},
      {"\\\x95\x5C\\a", "/\x95\x5C/a"},       {"1:x", "1:x"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::HostPathFromDos(c.dos), c.host) << c.dos;
}

TEST(DosPath, PlainFileNames) {
  for (const char* ok : {"SYSOP", "user1", "\x95\x5C", "a.b", "*"}) EXPECT_TRUE(host::IsPlainFileName(ok)) << ok;
  // Lengths are given where a NUL is inside, or the string would end there. A lead byte before
  // "/", ":" or NUL forms no character and must not hide it.
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("..\\x"),
                          std::string("a/b"), std::string("C:x"), std::string("a\\b"), std::string("a\0b", 3),
                          std::string("\x81/"), std::string("\x81:b"), std::string("a\x81\0", 3)})
    EXPECT_FALSE(host::IsPlainFileName(bad)) << bad;
}

}  // namespace
