// SPDX-License-Identifier: MIT
// DOS text files read line by line: every line end, the end-of-data byte,
// lines cut at their maximum, and a line end split across two buffer fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pending_error.h"
#include "common/text_file.h"
#include "tests/test_support.h"

namespace {

// Writes small files, reads them back line by line and compares the result with the expected
// lines. Lines does a whole reading: open, read until the end of data, close, and then check that
// no error is pending. The fixture clears pending errors before the test, so an old one cannot
// fail that check.
class TextFiles : public test::HostTest {};

std::vector<std::string> Lines(const std::string& path, size_t max) {
  TextFile f;
  OpenTextForReading(f, path);
  std::vector<std::string> lines;
  while (!TextEof(f)) lines.push_back(ReadLine(f, max));
  CloseText(f);
  EXPECT_EQ(IOResult(), 0);
  return lines;
}

TEST_F(TextFiles, ReadLineEndsAtEveryLineEndAndTheEndOfData) {
  // One byte short of a buffer: a CR after it is the last byte of the first fill and the LF opens
  // the second. Taken as two line ends, they would give an empty line before "b".
  const std::string fill(kTextBufferSize - 1, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    // With 4, "abcdef" gives "abcd", and "ef" must not turn up as a line of its own.
    size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR", "one\rtwo\r", 80, {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", 80, {"one", "two"}},
      {"LF", "one\ntwo\n", 80, {"one", "two"}},
      {"LF CR is two ends", "one\n\rtwo", 80, {"one", "", "two"}},
      {"no end on the last line", "one\r\ntwo", 80, {"one", "two"}},
      {"empty lines", "\r\n\r\nx", 80, {"", "", "x"}},
      {"a 1A byte inside a line ends the data", "ab\x1A" "cd\r\nef\r\n", 80, {"ab"}},
      {"a 1A byte at a line's start", "ab\r\n\x1A" "cd\r\n", 80, {"ab"}},
      {"a line cut at its maximum, its rest skipped", "abcdef\r\nxy\r\n", 4, {"abcd", "xy"}},
      {"a line exactly at its maximum", "abcd\r\nxy", 4, {"abcd", "xy"}},
      {"CR at the end of a buffer fill, its LF at the start of the next", fill + "\r\nb\r\n", fill.size(),
       {fill, "b"}},
      {"a line across two fills", fill + "bc\r\nd", fill.size() + 2, {fill + "bc", "d"}},
  };
  for (const Case& c : cases) {
    test::WriteFile(dir / "t.txt", c.bytes);
    EXPECT_EQ(Lines(dir / "t.txt", c.max), c.lines) << c.what;
  }
}

}  // namespace
