// SPDX-License-Identifier: MIT
// Indexes are kept for the whole run, so a look-up costs at most one listing
// of each folder however many users there are.
#include "host/case_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/dos_errors.h"
#include "host/folder_listing.h"
#include "host/name_filter.h"
#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {

// For one directory, from one listing of it, names filed under their
// capitals:
// - `capitals`, `small`: filters of the names all in capitals and all in
//   small letters (as DOS and Unix make them), sized by how many there are;
// - `by_capitals`: every name that mixes the two, the first in byte order
//   kept (few, so kept exactly), and whether there are more: a name asked in
//   mixed case may then be there exactly as asked, and wins over the first.
// A name in none of them exists in no letter case: most look-ups (users
// without a profile) cost no system call, and one that is there is found with
// one look-up, its letter case known. Once listed, an index that a look-ahead
// thread holds is only read (NoteCreated changes a copy).
struct MixedNames {
  std::string first;     // in byte order
  bool several = false;  // other mixed-case names of the same capitals
};
struct CaseIndex {
  dev_t dev;
  ino_t ino;
  std::unordered_map<std::string, MixedNames> by_capitals;
  NameFilter capitals, small;
  bool listed = false;  // false: the listing failed, nothing is ruled out
  int scan_error = 0;   // why it failed: `by_capitals` may lack names
};

namespace {

constexpr size_t kCachedIndexes = 16;

enum class LetterCase { kCapitals, kSmall, kMixed };

// All capitals (no small letter; a name without letters too), else all
// small, else mixed; only single-byte letters have a case.
LetterCase CaseOf(std::string_view entry) {
  bool capital = false, small = false;
  for (size_t i = 0; i < entry.size();) {
    const size_t n = CharLengthAt(entry, i);
    if (n == 1) {
      const char c = entry[i];
      capital |= c >= 'A' && c <= 'Z';
      small |= c >= 'a' && c <= 'z';
    }
    i += n;
  }
  if (!small) return LetterCase::kCapitals;
  return capital ? LetterCase::kMixed : LetterCase::kSmall;
}

// Listed for every entry of a folder: a name in one case costs no string.
void NoteEntry(CaseIndex& index, std::string_view entry) {
  switch (CaseOf(entry)) {
    case LetterCase::kCapitals: Mark(index.capitals, HashOfCapitals(entry)); break;
    case LetterCase::kSmall: Mark(index.small, HashOfCapitals(entry)); break;
    case LetterCase::kMixed: {
      auto [it, inserted] = index.by_capitals.try_emplace(UpperCaseShiftJis(entry), MixedNames{std::string(entry)});
      if (inserted) break;
      it->second.several = true;
      if (entry < it->second.first) it->second.first = std::string(entry);
      break;
    }
  }
}

// A listing in parts notes its names at the same time: the filters' bits
// are set atomically and counted by part; the rare mixed-case name is kept
// in the part's own bytes (malloc, which fails without stopping the program:
// the part then gives way to a listing on the run's thread) and filed in the
// index on the run's thread once every part is done. No lock, no operator new.
struct Noting {
  CaseIndex* index = nullptr;
  const EntrySink* sink = nullptr;
  struct alignas(64) Part {
    uint64_t capitals = 0, small = 0;
    char* mixed = nullptr;  // names, each ended by a NUL
    size_t used = 0, room = 0;
  };
  Part parts[kMostListingParts];
  Noting() = default;
  Noting(const Noting&) = delete;
  Noting& operator=(const Noting&) = delete;
  ~Noting() {
    for (Part& p : parts) std::free(p.mixed);
  }
};

bool KeepMixed(Noting::Part& p, std::string_view entry) {
  if (p.room - p.used < entry.size() + 1) {
    const size_t room = std::max<size_t>(p.room * 2, std::max<size_t>(4096, entry.size() + 1));
    char* more = static_cast<char*>(std::realloc(p.mixed, room));
    if (more == nullptr) return false;
    p.mixed = more;
    p.room = room;
  }
  std::memcpy(p.mixed + p.used, entry.data(), entry.size());
  p.mixed[p.used + entry.size()] = '\0';
  p.used += entry.size() + 1;
  return true;
}

// The mixed-case names the parts kept, filed on the run's thread.
void FileMixed(Noting& n) {
  for (Noting::Part& p : n.parts)
    for (size_t at = 0; at < p.used;) {
      const std::string_view name(p.mixed + at);
      NoteEntry(*n.index, name);
      at += name.size() + 1;
    }
}

bool NoteListed(void* context, unsigned part, std::string_view entry) {
  Noting& n = *static_cast<Noting*>(context);
  CaseIndex& index = *n.index;
  if (n.sink->parts == 1) {
    NoteEntry(index, entry);
    return true;
  }
  switch (CaseOf(entry)) {
    case LetterCase::kCapitals:
      MarkShared(index.capitals, HashOfCapitals(entry));
      ++n.parts[part].capitals;
      return true;
    case LetterCase::kSmall:
      MarkShared(index.small, HashOfCapitals(entry));
      ++n.parts[part].small;
      return true;
    case LetterCase::kMixed: return KeepMixed(n.parts[part], entry);
  }
  return true;
}

void ForgetListed(void* context) {
  Noting& n = *static_cast<Noting*>(context);
  n.index->by_capitals.clear();
  Empty(n.index->capitals);
  Empty(n.index->small);
  for (Noting::Part& p : n.parts) {
    p.capitals = p.small = 0;
    p.used = 0;
  }
}

// Shared: a look-ahead thread keeps the index it was given even if it is
// dropped from here meanwhile.
std::vector<std::shared_ptr<CaseIndex>> g_indexes;

// A directory takes 20 to 40 bytes an entry on the usual file systems (tmpfs
// counts 20): its size tells at most how many names to make room for before
// the listing, and the filters are folded to what the names need after it,
// so that a large folder is listed once.
uint64_t EntriesFromSize(uint64_t dir_size) { return dir_size / 20; }

// Lists the directory into the index anew, with filters of the words given.
// The listing goes through the held descriptor: a folder swapped meanwhile
// is not the one listed.
void List(CaseIndex& index, const DirectoryHandle& dir, size_t capital_words, size_t small_words) {
  index.by_capitals.clear();
  Allocate(index.capitals, capital_words);
  Allocate(index.small, small_words);
  index.scan_error = 0;
  index.listed = false;
  Noting noting;
  EntrySink sink{&noting, NoteListed, ForgetListed};
  noting.index = &index;
  noting.sink = &sink;
  const int err = ListFolder(dir.fd, dir.size, sink);
  for (const Noting::Part& p : noting.parts) {
    index.capitals.names += p.capitals;
    index.small.names += p.small;
  }
  FileMixed(noting);
  // A listing that failed part way rules nothing out.
  if (err != 0) index.scan_error = DosErrorFromErrno(err, Direction::kReading);
  else index.listed = true;
  if (!index.listed) {
    Clear(index.capitals);
    Clear(index.small);
    return;
  }
  Fold(index.capitals, FilterWords(index.capitals.names));
  Fold(index.small, FilterWords(index.small.names));
}

// Filters sized by what the listing found: a folder whose byte size said too
// little (tmpfs, say) is listed once more with room for its names.
void Scan(CaseIndex& index, const DirectoryHandle& dir, size_t words) {
  List(index, dir, words, words);
  if (index.listed && (Undersized(index.capitals) || Undersized(index.small)))
    List(index, dir, FilterWords(index.capitals.names), FilterWords(index.small.names));
}

CaseIndex CopyOf(const CaseIndex& index) {
  return CaseIndex{index.dev, index.ino, index.by_capitals, CopyOf(index.capitals), CopyOf(index.small),
                   index.listed, index.scan_error};
}

std::shared_ptr<CaseIndex>* HeldIndex(const DirectoryHandle& dir) {
  for (std::shared_ptr<CaseIndex>& index : g_indexes)
    if (index->dev == dir.dev && index->ino == dir.ino) return &index;
  return nullptr;
}

CaseIndex& IndexFor(const DirectoryHandle& dir) {
  if (std::shared_ptr<CaseIndex>* held = HeldIndex(dir)) return **held;
  if (g_indexes.size() >= kCachedIndexes) g_indexes.erase(g_indexes.begin());
  g_indexes.push_back(std::make_shared<CaseIndex>(CaseIndex{dir.dev, dir.ino, {}, {}, {}, false, 0}));
  CaseIndex& index = *g_indexes.back();
  Scan(index, dir, FilterWords(EntriesFromSize(dir.size)));
  return index;
}

// An entry `name` of the folder exists (a link counts, whatever it points at).
bool EntryExists(const DirectoryHandle& dir, const std::string& name, int* err) {
  struct stat st;
  if (os.fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  *err = errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  return false;
}

// What the index says of the letter-case forms of `name`: no string is
// built but for the rare folder with mixed-case names.
struct Forms {
  bool listed;
  bool capitals, small;
  const MixedNames* mixed;
  bool none() const { return listed && !capitals && !small && !mixed; }
};

Forms FormsOf(const CaseIndex& index, std::string_view name) {
  const uint64_t h = HashOfCapitals(name);
  const MixedNames* mixed = nullptr;
  if (!index.by_capitals.empty()) {
    auto it = index.by_capitals.find(UpperCaseShiftJis(name));
    if (it != index.by_capitals.end()) mixed = &it->second;
  }
  return {index.listed, MayHold(index.capitals, h), MayHold(index.small, h), mixed};
}

}  // namespace

int CandidateNames(const DirectoryHandle& dir, std::string_view name, NameForms* forms) {
  return CandidateNamesIn(IndexFor(dir), name, forms);
}

std::shared_ptr<const CaseIndex> PinCaseIndex(const DirectoryHandle& dir) {
  IndexFor(dir);
  return *HeldIndex(dir);
}

bool IndexListed(const CaseIndex& index) { return index.listed; }

uint64_t NamesListed(const CaseIndex& index) {
  return index.capitals.names + index.small.names + index.by_capitals.size();
}

int CandidateNamesIn(const CaseIndex& index, std::string_view name, NameForms* forms) {
  forms->count = 0;
  auto add = [forms](std::string_view form) { forms->name[forms->count++].assign(form); };
  const Forms f = FormsOf(index, name);
  if (!f.listed) return index.scan_error != 0 ? index.scan_error : kNoError;
  if (f.none()) return kNoError;  // surely not there: the common case
  const std::string capitals = UpperCaseShiftJis(name);
  const std::string small = LowerCaseShiftJis(name);
  const std::string exact(name);
  // The name as asked first, when it may be there; then the variants in byte
  // order: all capitals, the first mixed one, all small letters.
  const bool exact_mixed = exact != capitals && exact != small;
  const bool exact_may = (exact == capitals && f.capitals) || (exact == small && f.small) ||
                         (exact_mixed && f.mixed && (f.mixed->first == exact || f.mixed->several));
  if (exact_may) add(exact);
  if (f.capitals && capitals != exact) add(capitals);
  if (f.mixed && f.mixed->first != exact) add(f.mixed->first);
  if (f.small && small != exact) add(small);
  return kNoError;
}


// Variants in byte order: all capitals first, mixed ones between, all small
// letters last. The first that exists wins.
int FindCaseVariant(const DirectoryHandle& dir, std::string_view name, std::string* found) {
  const CaseIndex& index = IndexFor(dir);
  const Forms f = FormsOf(index, name);
  if (f.none()) return kFileNotFound;
  std::string capitals = UpperCaseShiftJis(name);
  int err = kNoError;
  if (capitals != name && f.capitals) {
    if (EntryExists(dir, capitals, &err)) {
      *found = std::move(capitals);
      return kNoError;
    }
    if (err != kNoError) return err;
  }
  // Without a whole listing a mixed-case name may be missed: no answer.
  if (index.scan_error != 0) return index.scan_error;
  if (f.mixed && f.mixed->first != name) {
    *found = f.mixed->first;
    return kNoError;
  }
  std::string small = LowerCaseShiftJis(name);
  if (small != name && f.small) {
    if (EntryExists(dir, small, &err)) {
      *found = std::move(small);
      return kNoError;
    }
    if (err != kNoError) return err;
  }
  return kFileNotFound;
}

bool SurelyAbsent(const DirectoryHandle& dir, std::string_view name) { return FormsOf(IndexFor(dir), name).none(); }

void NoteCreated(const DirectoryHandle& dir, std::string_view name) {
  std::shared_ptr<CaseIndex>* held = HeldIndex(dir);
  if (held == nullptr) return;
  // An index a look-ahead thread holds is never changed under it: the run
  // goes on with a copy, the thread with what it was given (a name made
  // since only makes its filters a little less sure).
  if (held->use_count() > 1) *held = std::make_shared<CaseIndex>(CopyOf(**held));
  CaseIndex* index = held->get();
  NoteEntry(*index, name);
  // A folder the run fills (notices in a new folder) outgrows its filters:
  // listed again with twice the room, so a look-up stays free. Doubling keeps
  // the listings to about twice the entries in all.
  if (index->listed && (Undersized(index->capitals) || Undersized(index->small)))
    List(*index, dir, FilterWords(index->capitals.names * 2), FilterWords(index->small.names * 2));
}

void ForgetDirectories() {
  ForgetResolvedDirectories();
  g_indexes.clear();
}

}  // namespace host
