// SPDX-License-Identifier: MIT
// The configuration's lines as the reader splits them (at CR, CR LF or LF,
// the data ending at a 1A byte), one at a time, for --check: a configuration
// of any size is looked at in the memory of a few lines. And what the reader
// passes over in a line's bytes without a word: a byte order mark in front of
// the first, the rest of a number's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_file.h"

struct LineReader {
  TextFile& f;
  size_t number = 0;  // of the line taken last, from 1
  bool done = false;

  // The next line, at most 64 KiB of it; false after the last.
  bool Next(std::string* line);
};

// Whether `line` starts with a UTF-8 byte order mark (EF BB BF).
bool StartsWithByteOrderMark(std::string_view line);

// What follows a number's token on its line (from `end`, after blanks): none,
// digits (a thousands group, "1 000", read as the number before the blank),
// or other text; `*rest` the first 80 bytes of it.
enum class AfterNumber { kNothing, kDigits, kText };
AfterNumber WhatFollowsNumber(std::string_view line, size_t end, std::string* rest);
