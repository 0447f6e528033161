// SPDX-License-Identifier: MIT
// The restore record's text: what the formatter writes reads back, and
// anything else is no record.
#include <gtest/gtest.h>

#include <string>

#include "updater/user_file_guard.h"

namespace {

TEST(RestoreRecord, WhatIsWrittenReadsBackAndNothingElseIsARecord) {
  for (RestoreRecord written : {RestoreRecord{0640, 2049, 131}, RestoreRecord{0, 0, 0},
                                RestoreRecord{0777, 18446744073709551615ull, 18446744073709551615ull}}) {
    RestoreRecord read;
    ASSERT_TRUE(ParseRestoreRecord(FormatRestoreRecord(written), &read)) << FormatRestoreRecord(written);
    EXPECT_EQ(read.mode, written.mode);
    EXPECT_EQ(read.dev, written.dev);
    EXPECT_EQ(read.ino, written.ino);
  }
  EXPECT_EQ(FormatRestoreRecord({0640, 2049, 131}), "uprank restore mode=0640 device=2049 inode=131\n");
  for (const char* bad : {
           "uprank restore mode=010000 device=1 inode=2\n",  // above 07777
           "uprank restore mode=04755 device=1 inode=2\n",   // a set-id bit: never restored
           "uprank restore mode=0640 device=18446744073709551617 inode=2\n",  // past 64 bits
           "uprank restore mode=0680 device=1 inode=2\n",    // an 8 in octal
           "uprank restore mode=0640 device=1 inode=2",      // no newline
           "uprank restore mode=0640 device=1 inode=2\nx",   // trailing bytes
           "uprank restore mode=0640 device=1 inode=2\r\n",  // CR LF
           "uprank restore mode=0640 device=123456789012345678901 inode=2\n",  // 21 digits
           "uprank restore mode= device=1 inode=2\n",
           "uprank restore mode=0640 device=-1 inode=2\n",
           "uprank restore mode=0640 inode=2 device=1\n",
           "",
       }) {
    RestoreRecord r;
    EXPECT_FALSE(ParseRestoreRecord(bad, &r)) << bad;
  }
}

}  // namespace
