// SPDX-License-Identifier: MIT
// The restore record's text: what the formatter writes reads back, and
// anything else is no record; the user file's life takes no step out of turn.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/test_support.h"
#include "updater/user_file_guard.h"

namespace {

// Builds records in code, formats each one and parses the text back, comparing the two field by
// field. Two exact strings then pin the wording, so a matching mistake in formatter and parser
// cannot hide. Last come a line without a heading, which must parse, and a table of lines that
// must be refused.
RestoreRecord Record(unsigned mode, unsigned long long dev, unsigned long long ino) {
  RestoreRecord r;
  r.mode = mode;
  r.dev = dev;
  r.ino = ino;
  return r;
}

// Takes the record by value, so the caller's copy stays without a log. The fixed 7 and 8 are the
// log-device and log-inode in the expected text below.
RestoreRecord WithLog(RestoreRecord r, unsigned long long size, const char* stamp) {
  r.has_log = true;
  r.log_dev = 7;
  r.log_ino = 8;
  r.log_size = size;
  r.log_stamp = stamp;
  return r;
}

TEST(RestoreRecord, WhatIsWrittenReadsBackAndNothingElseIsARecord) {
  // The extremes are all zeros and 18446744073709551615, the largest 64-bit number.
  for (RestoreRecord written : {Record(0640, 2049, 131), Record(0, 0, 0),
                                Record(0777, 18446744073709551615ull, 18446744073709551615ull),
                                WithLog(Record(0640, 1, 2), 1234, "2026/12/21 04:30:00")}) {
    RestoreRecord read;
    ASSERT_TRUE(ParseRestoreRecord(FormatRestoreRecord(written), &read)) << FormatRestoreRecord(written);
    EXPECT_EQ(read.mode, written.mode);
    EXPECT_EQ(read.dev, written.dev);
    EXPECT_EQ(read.ino, written.ino);
    EXPECT_EQ(read.has_log, written.has_log);
    EXPECT_EQ(read.log_size, written.log_size);
    EXPECT_EQ(read.log_stamp, written.log_stamp);
  }
  // The mode is written in octal with a leading 0, the ids in decimal.
  EXPECT_EQ(FormatRestoreRecord(Record(0640, 2049, 131)), "uprank restore mode=0640 device=2049 inode=131\n");
  EXPECT_EQ(FormatRestoreRecord(WithLog(Record(0640, 1, 2), 5, "2026/12/21 04:30:00")),
            "uprank restore mode=0640 device=1 inode=2 log-device=7 log-inode=8 log-size=5 "
            "log-heading=2026/12/21 04:30:00\n");
  // An earlier version's record names no heading: read, with none.
  RestoreRecord old;
  // The log numbers alone set has_log. A missing heading is accepted, while an empty
  // "log-heading=" is refused below.
  ASSERT_TRUE(ParseRestoreRecord("uprank restore mode=0640 device=1 inode=2 log-device=7 log-inode=8 log-size=5\n", &old));
  EXPECT_TRUE(old.has_log);
  EXPECT_EQ(old.log_stamp, "");
  // 18446744073709551617 is 2^64 + 1, so a parser that let it wrap would read device 1.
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
           "uprank restore mode=0640 device=1 inode=2 log-device=7 log-inode=8 log-size=5 log-heading=\n",
           "uprank restore mode=0640 device=1 inode=2 log-device=7 log-inode=8 log-size=5 log-heading=a]b\n",
           "",
       }) {
    RestoreRecord r;
    EXPECT_FALSE(ParseRestoreRecord(bad, &r)) << bad;
  }
}

// A step of the user file's life out of turn is the program's own fault: it
// is said, and the run ends by SIGABRT (through the clean-up) before anything
// is changed on a wrong belief.
TEST(UserFileLife, AStepOutOfTurnEndsTheRun) {
  struct Case {
    const char* what;
    void (*body)();
  } cases[] = {
      {"a copy made of a file never opened", [] { NoteCopyMade(); }},
      {"installed with no copy made", [] { NoteInstalled(); }},
      {"the mode back before the install", [] { PutUserFileModeBack(); }},
      {"a record dropped that was never written", [] { DropRestoreRecord(); }},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const test::RunResult out = test::RunInChild(dir.path, dir / "prog", nullptr, c.body);
    EXPECT_EQ(out.status, 128 + SIGABRT) << c.what;
    EXPECT_EQ(out.err, "uprank: the user file's life went out of turn\n") << c.what;
  }
}

}  // namespace
