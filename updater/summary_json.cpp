// SPDX-License-Identifier: MIT
#include "updater/summary_json.h"

#include "host/clean_up.h"
#include "host/handles.h"
#include "host/process.h"
#include "host/shift_jis.h"

namespace {

// A JSON string of UTF-8 text: quotes, backslashes and control bytes escaped.
void AppendString(std::string& out, std::string_view utf8) {
  out += '"';
  // Read as unsigned, so that bytes from 0x80 up are not taken for negative numbers, and thus for
  // control bytes.
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The length of the well-formed UTF-8 character at `s[i]`, 0 if none is.
size_t Utf8LengthAt(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 110 means 2, 1110 means 3, 11110 means 4. A
  // continuation byte in this position gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A character cut off by the end of the text counts as none, which also keeps the loop below
  // inside the view.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// A host path is bytes: what is no UTF-8 becomes U+FFFD.
std::string Utf8Path(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    const size_t n = Utf8LengthAt(path, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so good text right after a bad byte is kept: a, 0xFF, b becomes
      // a, U+FFFD, b.
      ++i;
    } else {
      out.append(path.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Writes its comma first, so a member must already stand before it in the object. The name goes in
// unescaped and must be plain text.
void AppendField(std::string& out, const char* name, uint64_t value) {
  out += ",\"";
  out += name;
  out += "\":" + std::to_string(value);
}

// Kept at file scope because WriteAtEnd takes no arguments. The pointers are followed only at the
// end, so what they point to must still be alive then.
struct AtEnd {
  const RunSummary* summary = nullptr;
  const uint16_t* rule_bits = nullptr;
  const std::vector<SharedId>* shared = nullptr;
  std::string config_path;
  bool dry_run = false;
};
AtEnd g_at_end;

// Not at a signal's end: what this needs (memory) is not safe there.
void WriteAtEnd() {
  if (host::termination.by_signal) return;
  const std::string json = FormatSummaryJson(*g_at_end.summary, *g_at_end.rule_bits, *g_at_end.shared,
                                             g_at_end.config_path, g_at_end.dry_run, host::termination.exit_code);
  (void)host::WriteHandle(2, json.data(), json.size());  // at an ending: nothing more to say
}

}  // namespace

std::string FormatSummaryJson(const RunSummary& summary, uint16_t rule_bits, const std::vector<SharedId>& shared,
                              std::string_view config_path, bool dry_run, int status) {
  std::string out = "{\"configuration\":";
  AppendString(out, Utf8Path(config_path));
  // Only the low byte is shown: 256 reads as 0 and -1 as 255, not as a huge unsigned number.
  AppendField(out, "status", static_cast<uint64_t>(status & 0xFF));
  out += dry_run ? ",\"dry_run\":true" : ",\"dry_run\":false";
  AppendField(out, "users_read", summary.users);
  AppendField(out, "excluded", summary.excluded);
  AppendField(out, "inactive", summary.inactive);
  AppendField(out, "changed", summary.changed);
  out += ",\"flags\":[";
  bool first = true;
  // Bit 15 is left out, as RuleBits never sets it.
  for (unsigned bit = 0; bit < 15; ++bit) {
    if (!((rule_bits >> bit) & 1u)) continue;
    out += first ? "{\"bit\":" : ",{\"bit\":";
    first = false;
    out += std::to_string(bit);
    AppendField(out, "gained", summary.gained[bit]);
    AppendField(out, "lost", summary.lost[bit]);
    out += '}';
  }
  out += "],\"shared_ids\":[";
  first = true;
  for (const SharedId& id : shared) {
    out += first ? "{\"id\":" : ",{\"id\":";
    first = false;
    std::string utf8;
    // Converted before escaping: the second byte of a Shift-JIS character can be 0x5C, which
    // AppendString would otherwise escape as a backslash.
    host::AppendUtf8FromShiftJis(utf8, id.id);
    AppendString(out, utf8);
    AppendField(out, "users", id.users);
    out += ",\"records\":[";
    // The list may be shorter than the count in "users", since it holds only the first few
    // records.
    for (size_t i = 0; i < id.records.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(id.records[i]);
    }
    out += "]}";
  }
  return out + "]}\r\n";
}

// Called before the counting starts, so that a run cut short still reports; later changes to the
// three objects show in the output.
void WriteSummaryJsonAtEnd(const RunSummary* summary, const uint16_t* rule_bits,
                           const std::vector<SharedId>* shared, std::string config_path, bool dry_run) {
  g_at_end.summary = summary;
  g_at_end.rule_bits = rule_bits;
  g_at_end.shared = shared;
  g_at_end.config_path = std::move(config_path);
  g_at_end.dry_run = dry_run;
  // Registered last, so that WriteAtEnd never finds the pointers still null.
  host::AddUndo(WriteAtEnd);
}
