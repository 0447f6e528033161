// SPDX-License-Identifier: MIT
#include "host/name_filter.h"

#include <atomic>
#include <cstring>

#include "host/shift_jis.h"

namespace host {
namespace {

constexpr int kProbes = 6;
constexpr uint64_t kBitsPerName = 16;

// Probe k: double hashing from one 64-bit hash; `bits` is a power of two.
uint64_t Probe(uint64_t h, int k, uint64_t bits) {
  return ((h & 0xFFFFFFFFu) + uint64_t(k) * ((h >> 32) | 1)) & (bits - 1);
}

// Words for a filter of `names` keys, at least 1024 bits, at most 512 KiB,
// or 2 bytes a name of its folder where that is more (past 250,000 keys a
// false alarm grows likelier; it only costs a look-up).
constexpr size_t kMaxFilterWords = size_t{1} << 16;

size_t MostWords(uint64_t names) {
  size_t most = kMaxFilterWords;
  while (most * 2 * sizeof(uint64_t) <= names * 2) most *= 2;
  return most;
}

}  // namespace

void Allocate(NameFilter& f, size_t words) {
  f.bits.reset(static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t))));
  f.words = f.bits ? words : 0;
  f.names = 0;
}

void Clear(NameFilter& f) {
  f.bits.reset();
  f.words = 0;
}

void Fold(NameFilter& f, size_t words) {
  if (!f.bits || f.words <= words) return;
  while (f.words > words) {
    const size_t half = f.words / 2;
    for (size_t i = 0; i < half; ++i) f.bits[i] |= f.bits[i + half];
    f.words = half;
  }
  if (void* smaller = std::realloc(f.bits.get(), f.words * sizeof(uint64_t))) {
    f.bits.release();
    f.bits.reset(static_cast<uint64_t*>(smaller));
  }
}

// The hash of the name in capitals (UpperCaseShiftJis), with no string
// made; an ASCII name (IDs mostly are) takes the short way.
uint64_t HashOfCapitals(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    h = (h ^ c) * 1099511628211ull;
  }
  while (i < s.size()) {
    const size_t n = CharLengthAt(s, i);
    for (size_t k = 0; k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if (n == 1 && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      h = (h ^ c) * 1099511628211ull;
    }
    i += n;
  }
  return h ^ (h >> 29);
}

uint64_t HashOfBytes(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (char ch : s) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
  // Not the hash of the capitals: the two never key one filter.
  h ^= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

void Mark(NameFilter& f, uint64_t h) {
  ++f.names;
  if (!f.bits) return;
  const uint64_t bits = f.words * 64;
  for (int k = 0; k < kProbes; ++k) {
    const uint64_t p = Probe(h, k, bits);
    f.bits[p / 64] |= uint64_t{1} << (p % 64);
  }
}

// Mark's bits, set while other threads set theirs (the caller counts).
void MarkShared(NameFilter& f, uint64_t h) {
  if (!f.bits) return;
  const uint64_t bits = f.words * 64;
  for (int k = 0; k < kProbes; ++k) {
    const uint64_t p = Probe(h, k, bits);
    std::atomic_ref<uint64_t>(f.bits[p / 64]).fetch_or(uint64_t{1} << (p % 64), std::memory_order_relaxed);
  }
}

void Empty(NameFilter& f) {
  if (f.bits) std::memset(f.bits.get(), 0, f.words * sizeof(uint64_t));
  f.names = 0;
}

bool MayHold(const NameFilter& f, uint64_t h) {
  if (!f.bits) return true;
  const uint64_t bits = f.words * 64;
  for (int k = 0; k < kProbes; ++k) {
    const uint64_t p = Probe(h, k, bits);
    if (!(f.bits[p / 64] & (uint64_t{1} << (p % 64)))) return false;
  }
  return true;
}

size_t FilterWords(uint64_t keys, uint64_t names) {
  const size_t most = MostWords(names);
  size_t words = 16;
  while (words < most && words * 64 < keys * kBitsPerName) words *= 2;
  return words;
}

bool Undersized(const NameFilter& f, uint64_t names) {
  return f.words < MostWords(names) && f.words * 64 < f.names * kBitsPerName;
}

NameFilter CopyOf(const NameFilter& f) {
  NameFilter copy;
  copy.names = f.names;
  if (!f.bits) return copy;
  copy.bits.reset(static_cast<uint64_t*>(std::malloc(f.words * sizeof(uint64_t))));
  if (!copy.bits) return copy;  // no room: a filter that rules nothing out
  std::memcpy(copy.bits.get(), f.bits.get(), f.words * sizeof(uint64_t));
  copy.words = f.words;
  return copy;
}

}  // namespace host
