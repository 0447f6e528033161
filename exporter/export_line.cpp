// SPDX-License-Identifier: MIT
#include "exporter/export_line.h"

#include <cstring>

#include "common/number_text.h"
#include "host/shift_jis.h"

// Builds the CSV's header and data lines from a user record and its person record, in two forms.
// FormatExportLine writes the stored Shift-JIS bytes into a fixed buffer without allocating, and
// AppendExportLine is that line added to a string. AppendExportLineUtf8 converts each text before
// quoting it and grows a string instead. Both forms must keep the same column order as the header.
const std::string_view kExportHeader =
    "\"ID\",\"Handle\",\"Password\",\"Access\",\"Post\",\"UpLoad\",\"DownLoad\",\"Name\","
    "\"Phone\",\"Address\",\"Birthday\",\"Occup\"\r\n";

namespace {

// A Shift-JIS second byte is never 22h, so doubling bytes is exact. Quotes
// are rare: the text is copied whole, and only one with a quote is redone.
char* PutQuoted(char* p, std::string_view text) {
  *p++ = '"';
  std::memcpy(p, text.data(), text.size());
  // For `a"b` the copy puts down 3 bytes, the quote is found, and the loop writes again from the
  // same `p`, leaving `a""b`, 4 bytes. The loop reads the record's text, not the copy, so
  // overwriting the copy does no harm.
  if (std::memchr(text.data(), '"', text.size()) == nullptr) {
    p += text.size();
  } else {
    for (char c : text) {
      *p++ = c;
      if (c == '"') *p++ = '"';
    }
  }
  *p++ = '"';
  return p;
}

char* PutCount(char* p, uint16_t n) {
  *p++ = ',';
  return PutDecimal(p, n);
}

}  // namespace

// Nothing here checks for room: the buffer's size in the parameter type, proven large enough by
// the header's static_assert, is the only bound.
size_t FormatExportLine(char (&buf)[kMaxExportLine], const UserRecord& user, const PersonRecord& person) {
  char* p = buf;
  p = PutQuoted(p, UserId(user));
  *p++ = ',';
  p = PutQuoted(p, UserHandle(user));
  // The password column: a comma and an empty quoted text, so the later columns stay under their
  // headings.
  std::memcpy(p, ",\"\"", 3);
  p += 3;
  p = PutCount(p, UserAccess(user));
  p = PutCount(p, UserPost(user));
  p = PutCount(p, UserUpLoad(user));
  p = PutCount(p, UserDownLoad(user));
  for (std::string_view text : {PersonName(person), PersonPhone(person), PersonAddress(person),
                                PersonBirthday(person), PersonOccup(person)}) {
    *p++ = ',';
    p = PutQuoted(p, text);
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - buf);
}

const std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

namespace {

// A text converted, then quoted as PutQuoted quotes it; true when a byte did
// not convert.
bool AppendQuotedUtf8(std::string& out, std::string_view text, std::string& scratch) {
  scratch.clear();
  const bool bad = host::AppendUtf8FromShiftJis(scratch, text) > 0;
  out += '"';
  // Quotes are doubled after the conversion; in UTF-8 every byte of a multi-byte character is 80h
  // or more, so a 22h byte is a real quote.
  for (char c : scratch) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return bad;
}

void AppendCount(std::string& out, uint16_t n) {
  char digits[kMaxDecimal + 1];
  out += ',';
  out.append(digits, static_cast<size_t>(PutDecimal(digits, n) - digits));
}

}  // namespace

int AppendExportLineUtf8(std::string& out, const UserRecord& user, const PersonRecord& person) {
  std::string scratch;
  // Each text adds 0 or 1 however many of its bytes failed: three bad bytes in the handle and one
  // in the name give 2, and the result is at most 7.
  int bad = AppendQuotedUtf8(out, UserId(user), scratch);
  out += ',';
  bad += AppendQuotedUtf8(out, UserHandle(user), scratch);
  out += ",\"\"";
  AppendCount(out, UserAccess(user));
  AppendCount(out, UserPost(user));
  AppendCount(out, UserUpLoad(user));
  AppendCount(out, UserDownLoad(user));
  for (std::string_view text : {PersonName(person), PersonPhone(person), PersonAddress(person),
                                PersonBirthday(person), PersonOccup(person)}) {
    out += ',';
    bad += AppendQuotedUtf8(out, text, scratch);
  }
  out += "\r\n";
  return bad;
}

void AppendExportLine(std::string& out, const UserRecord& user, const PersonRecord& person) {
  char buf[kMaxExportLine];
  out.append(buf, FormatExportLine(buf, user, person));
}
