// SPDX-License-Identifier: MIT
#include "updater/install_record.h"

#include <cstring>

#include "host/dos_errors.h"
#include "host/identity.h"
#include "host/shift_jis.h"
#include "host/small_files.h"

namespace {

// Reduces bytes to a size and two 64-bit lanes and keeps them as one line of text in a folder. The
// running state lives in the caller's BytesDigest, so the parts must come in the same order and
// with the same cuts to compare equal. The reader hands back the text that DigestText made for the
// writer, so digests are compared as strings.
uint64_t Mix(uint64_t h, uint64_t word, uint64_t prime) {
  h ^= word;
  h *= prime;
  return h ^ (h >> 29);
}

constexpr const char* kRecordStart = "uprank installed ";

}  // namespace

bool IsInstallRecordName(std::string_view name) {
  return host::UpperCaseShiftJis(name) == host::UpperCaseShiftJis(kInstallRecordName);
}

// Two lanes of different multipliers over 8-byte words, the part's length
// mixed in last: the same bytes in the same parts give the same digest.
void AddToDigest(BytesDigest& d, const unsigned char* bytes, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    d.a = Mix(d.a, word, 0x100000001B3ull);
    d.b = Mix(d.b, word ^ 0x5851F42D4C957F2Dull, 0xFF51AFD7ED558CCDull);
  }
  // Starts from the length and shifts the 0 to 7 left-over bytes in below it: n = 9 with a last
  // byte of 41h gives 0941h. Without the length, a part of one zero byte would leave the same tail
  // as an empty part.
  uint64_t tail = n;
  for (; i < n; ++i) tail = (tail << 8) | bytes[i];
  d.a = Mix(d.a, tail, 0x100000001B3ull);
  d.b = Mix(d.b, tail ^ 0x5851F42D4C957F2Dull, 0xFF51AFD7ED558CCDull);
  d.size += n;
}

namespace {
void AppendHex(std::string& out, uint64_t v) {
  static const char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}
}  // namespace

std::string DigestText(const BytesDigest& d) {
  std::string text = "size=" + std::to_string(d.size) + " digest=";
  AppendHex(text, d.a);
  AppendHex(text, d.b);
  return text;
}

int WriteInstallRecord(const host::Folder& folder, const BytesDigest& d) {
  host::FileInfo info;
  return host::WriteNewFileInFolder(folder, kInstallRecordName, kRecordStart + DigestText(d) + "\n", 0600, true,
                                    &info);
}

int ReadInstallRecord(const host::Folder& folder, std::string* digest_text, host::FileInfo* info) {
  std::string bytes;
  if (int err = host::ReadFileInFolder(folder, kInstallRecordName, 200, &bytes, info)) return err;
  const size_t start = std::strlen(kRecordStart);
  // The prefix and the final newline must both be there before the cut below: they keep
  // bytes.size() - start - 1 from wrapping below zero.
  if (info->owner != host::EffectiveUid() || info->links != 1 || (info->mode & 022) != 0 || !bytes.starts_with(kRecordStart) ||
      !bytes.ends_with("\n"))
    return host::kAccessDenied;
  *digest_text = bytes.substr(start, bytes.size() - start - 1);
  return host::kNoError;
}
