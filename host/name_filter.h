// SPDX-License-Identifier: MIT
// A Bloom filter of names, keyed by 64-bit hashes of them: a name not there
// is told apart from one that is with no system call, in all but about one
// case in a thousand while the filter has 16 bits a key (at its bound, 512
// KiB or 2 bytes a name of its folder, it may have fewer, and rules out less).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace host {

// Its words come zeroed from calloc, so a large filter of few names takes
// little memory until its bits are set; after a listing it is folded to the
// size its names need (the sizes are powers of two, so a probe modulo half
// the size is the probe modulo the size, modulo half).
struct FreeWords {
  void operator()(uint64_t* p) const { std::free(p); }
};
struct NameFilter {
  std::unique_ptr<uint64_t[], FreeWords> bits;  // null: nothing is ruled out
  size_t words = 0;
  uint64_t names = 0;
};

// The hash of `name` in capitals (UpperCaseShiftJis), with no string made.
uint64_t HashOfCapitals(std::string_view name);
// The hash of `name`'s bytes as they stand.
uint64_t HashOfBytes(std::string_view name);

// Room for `words` words, all clear (from calloc: a large filter of few
// names takes little memory until its bits are set); no room rules nothing out.
void Allocate(NameFilter& f, size_t words);
// No filter: nothing is ruled out.
void Clear(NameFilter& f);
// All bits clear, no names.
void Empty(NameFilter& f);
// Halved until it has at most `words` words, its bits kept.
void Fold(NameFilter& f, size_t words);
// Notes the name of hash `h`; MarkShared sets the same bits while other
// threads set theirs (the caller counts the names).
void Mark(NameFilter& f, uint64_t h);
void MarkShared(NameFilter& f, uint64_t h);
// False when no name of hash `h` was marked.
bool MayHold(const NameFilter& f, uint64_t h);
// Words for a filter of `keys` keys, at most 512 KiB or, where more, 2 bytes
// a name of a folder of `names` names (the memory a folder's names may take).
size_t FilterWords(uint64_t keys, uint64_t names = 0);
// The filter has fewer bits than its keys want, and room to grow for a
// folder of `names` names.
bool Undersized(const NameFilter& f, uint64_t names = 0);
NameFilter CopyOf(const NameFilter& f);

}  // namespace host
