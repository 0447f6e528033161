// SPDX-License-Identifier: MIT
// Indexes are kept for the whole run, so a look-up costs at most one listing
// of each folder however many users there are.
#include "host/case_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "host/dos_errors.h"
#include "host/folder_listing.h"
#include "host/name_filter.h"
#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {

// For one directory, from one listing of it, one filter of its names, sized
// by how many names it holds (16 bits a key), at most 512 KiB or 2 bytes a
// name where that is more, whatever their letter case,
// keyed by kind:
// - the names all in capitals and all in small letters (as DOS and Unix make
//   them), each by the hash of its capitals;
// - the names that mix the two twice: by the hash of their capitals, and by
//   the hash of their bytes (`kExactKey`): a name asked in mixed case, as the
//   run builds it from a small-letter ID, is found with one look-up, and a
//   mixed variant of another spelling is found by trying the spellings in
//   byte order that the filter does not rule out.
// A name under none of the keys exists in no letter case: most look-ups
// (users without a profile) cost no system call, and one that is there is
// found with one look-up, its letter case known. Once listed, an index that a
// look-ahead thread holds is only read (NoteCreated changes a copy).
struct CaseIndex {
  dev_t dev;
  ino_t ino;
  NameFilter names;
  uint64_t capitals = 0, small = 0, mixed = 0;  // names of each kind listed
  bool listed = false;  // false: the listing failed, nothing is ruled out
  DosError scan_error = kNoError; // why it failed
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

// The filter's key for a hash of each kind: one filter holds them all.
enum Key : uint64_t {
  kCapitalsKey = 0x243F6A8885A308D3,
  kSmallKey = 0x13198A2E03707344,
  kMixedKey = 0xA4093822299F31D0,
  kExactKey = 0x082EFA98EC4E6C89,  // a mixed name's bytes
};

uint64_t KeyOf(Key kind, uint64_t h) {
  h ^= kind;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// Listed for every entry of a folder: no name costs a string. `mark` sets
// the bits of a key.
template <typename M>
LetterCase MarkEntry(NameFilter& f, std::string_view entry, M mark) {
  const LetterCase kind = CaseOf(entry);
  switch (kind) {
    case LetterCase::kCapitals: mark(f, KeyOf(kCapitalsKey, HashOfCapitals(entry))); break;
    case LetterCase::kSmall: mark(f, KeyOf(kSmallKey, HashOfCapitals(entry))); break;
    case LetterCase::kMixed:
      mark(f, KeyOf(kMixedKey, HashOfCapitals(entry)));
      mark(f, KeyOf(kExactKey, HashOfBytes(entry)));
      break;
  }
  return kind;
}

struct NameCounts {
  uint64_t capitals = 0, small = 0, mixed = 0;
  void Count(LetterCase kind) {
    if (kind == LetterCase::kCapitals) ++capitals;
    else if (kind == LetterCase::kSmall) ++small;
    else ++mixed;
  }
};

void AddCounts(CaseIndex& index, const NameCounts& c) {
  index.capitals += c.capitals;
  index.small += c.small;
  index.mixed += c.mixed;
}

void NoteEntry(CaseIndex& index, std::string_view entry) {
  NameCounts c;
  c.Count(MarkEntry(index.names, entry, [](NameFilter& f, uint64_t key) { Mark(f, key); }));
  AddCounts(index, c);
}

// A listing in parts notes its names at the same time: the filter's bits
// are set atomically and counted by part. No lock, no allocation.
struct Noting {
  CaseIndex* index = nullptr;
  const EntrySink* sink = nullptr;
  struct alignas(64) Part {
    NameCounts counts;
  };
  Part parts[kMostListingParts];
};

bool NoteListed(void* context, unsigned part, std::string_view entry) {
  Noting& n = *static_cast<Noting*>(context);
  if (n.sink->parts == 1) {
    NoteEntry(*n.index, entry);
    return true;
  }
  n.parts[part].counts.Count(
      MarkEntry(n.index->names, entry, [](NameFilter& f, uint64_t key) { MarkShared(f, key); }));
  return true;
}

void ForgetListed(void* context) {
  Noting& n = *static_cast<Noting*>(context);
  Empty(n.index->names);
  n.index->capitals = n.index->small = n.index->mixed = 0;
  for (Noting::Part& p : n.parts) p = {};
}

// Shared: a look-ahead thread keeps the index it was given even if it is
// dropped from here meanwhile.
std::vector<std::shared_ptr<CaseIndex>> g_indexes;

// A directory takes 20 to 40 bytes an entry on the usual file systems (tmpfs
// counts 20): its size tells at most how many names to make room for before
// the listing, and the filters are folded to what the names need after it,
// so that a large folder is listed once.
uint64_t EntriesFromSize(uint64_t dir_size) { return dir_size / 20; }

// Two keys for a name that mixes letter cases, one for any other.
uint64_t KeysOf(const CaseIndex& index) { return index.capitals + index.small + 2 * index.mixed; }

// Lists the directory into the index anew, with a filter of the words given.
// The listing goes through the held descriptor: a folder swapped meanwhile
// is not the one listed.
void List(CaseIndex& index, const DirectoryHandle& dir, size_t words) {
  Allocate(index.names, words);
  index.capitals = index.small = index.mixed = 0;
  index.scan_error = kNoError;
  index.listed = false;
  Noting noting;
  EntrySink sink{&noting, NoteListed, ForgetListed};
  noting.index = &index;
  noting.sink = &sink;
  const int err = ListFolder(dir.fd, dir.size, sink);
  for (const Noting::Part& p : noting.parts) AddCounts(index, p.counts);
  index.names.names = KeysOf(index);
  // A listing that failed part way rules nothing out.
  if (err != 0) index.scan_error = DosErrorFromErrno(err, Direction::kReading);
  else index.listed = true;
  if (index.listed) Fold(index.names, FilterWords(index.names.names, NamesListed(index)));
  else Clear(index.names);
}

// A filter sized by what the listing found: a folder whose byte size said
// too little (tmpfs, say) is listed once more with room for its names.
void Scan(CaseIndex& index, const DirectoryHandle& dir, size_t words) {
  List(index, dir, words);
  if (index.listed && Undersized(index.names, NamesListed(index)))
    List(index, dir, FilterWords(KeysOf(index), NamesListed(index)));
}

CaseIndex CopyOf(const CaseIndex& index) {
  return CaseIndex{index.dev,   index.ino,   CopyOf(index.names), index.capitals,
                   index.small, index.mixed, index.listed,        index.scan_error};
}

std::shared_ptr<CaseIndex>* HeldIndex(const DirectoryHandle& dir) {
  for (std::shared_ptr<CaseIndex>& index : g_indexes)
    if (index->dev == dir.dev && index->ino == dir.ino) return &index;
  return nullptr;
}

CaseIndex& IndexFor(const DirectoryHandle& dir) {
  if (std::shared_ptr<CaseIndex>* held = HeldIndex(dir)) return **held;
  if (g_indexes.size() >= kCachedIndexes) g_indexes.erase(g_indexes.begin());
  g_indexes.push_back(std::make_shared<CaseIndex>());
  CaseIndex& index = *g_indexes.back();
  index.dev = dir.dev;
  index.ino = dir.ino;
  // Room for two keys a name, in case they all mix letter cases; folded after.
  Scan(index, dir, FilterWords(2 * EntriesFromSize(dir.size), EntriesFromSize(dir.size)));
  return index;
}

// An entry `name` of the folder exists (a link counts, whatever it points at).
bool EntryExists(const DirectoryHandle& dir, const std::string& name, DosError* err) {
  struct stat st;
  if (os.fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  *err = errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  return false;
}

// What the index says of the letter-case forms of `name`, with no string
// built.
struct Forms {
  bool listed;
  bool capitals, small, mixed;
  bool none() const { return listed && !capitals && !small && !mixed; }
};

Forms FormsOf(const CaseIndex& index, std::string_view name) {
  if (!index.listed) return {false, true, true, true};
  const uint64_t h = HashOfCapitals(name);
  return {true, index.capitals != 0 && MayHold(index.names, KeyOf(kCapitalsKey, h)),
          index.small != 0 && MayHold(index.names, KeyOf(kSmallKey, h)),
          index.mixed != 0 && MayHold(index.names, KeyOf(kMixedKey, h))};
}

// Past this many letters a name's mixed-case spellings (2 to the letters)
// are not tried one by one: its folder is read for them instead.
constexpr size_t kMostCaseLetters = 12;

// Calls `f` with each spelling of `name` that mixes capitals and small
// letters, in byte order (capitals sort first), until it returns true; false
// when the name has too many letters to try them all.
template <typename F>
bool ForEachMixedSpelling(std::string_view name, F f) {
  std::string spelling = UpperCaseShiftJis(name);
  size_t at[kMostCaseLetters];
  size_t letters = 0;
  for (size_t i = 0; i < spelling.size();) {
    const size_t n = CharLengthAt(spelling, i);
    if (n == 1 && spelling[i] >= 'A' && spelling[i] <= 'Z') {
      if (letters == kMostCaseLetters) return false;
      at[letters++] = i;
    }
    i += n;
  }
  // Bit (letters - 1 - j) of `m` set: letter j small. Counting up is byte order.
  const uint32_t all_small = (uint32_t{1} << letters) - 1;
  for (uint32_t m = 1; m < all_small; ++m) {
    for (size_t j = 0; j < letters; ++j) {
      char& c = spelling[at[j]];
      const bool small = (m >> (letters - 1 - j)) & 1;
      c = static_cast<char>(small ? (c | 0x20) : (c & ~0x20));
    }
    if (f(std::string_view(spelling))) return true;
  }
  return true;
}

// The first mixed-case spelling of `name` other than itself in byte order,
// read from the folder itself (a name of many letters).
DosError ReadForMixedVariant(const DirectoryHandle& dir, std::string_view name, std::string* found) {
  const int fd = Retried([&] { return os.openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return DosErrorFromErrno(errno, Direction::kReading);
  DIR* d = os.fdopendir(fd);
  if (d == nullptr) {
    const DosError err = DosErrorFromErrno(errno, Direction::kReading);
    os.close(fd);
    return err;
  }
  DosError err = kFileNotFound;
  for (;;) {
    errno = 0;
    const struct dirent* e = os.readdir(d);
    if (e == nullptr) {
      if (errno != 0) err = DosErrorFromErrno(errno, Direction::kReading);
      break;
    }
    const std::string_view entry(e->d_name);
    if (entry == name || CaseOf(entry) != LetterCase::kMixed || !SameIgnoringCase(entry, name)) continue;
    if (err == kFileNotFound || entry < *found) found->assign(entry);
    err = kNoError;
  }
  os.closedir(d);
  return err;
}

}  // namespace

DosError CandidateNames(const DirectoryHandle& dir, std::string_view name, NameForms* forms) {
  return CandidateNamesIn(IndexFor(dir), name, forms);
}

std::shared_ptr<const CaseIndex> PinCaseIndex(const DirectoryHandle& dir) {
  IndexFor(dir);
  return *HeldIndex(dir);
}

bool IndexListed(const CaseIndex& index) { return index.listed; }

uint64_t NamesListed(const CaseIndex& index) {
  return index.capitals + index.small + index.mixed;
}

DosError CandidateNamesIn(const CaseIndex& index, std::string_view name, NameForms* forms) {
  forms->count = 0;
  forms->more = false;
  auto add = [forms](std::string_view form) { forms->name[forms->count++].assign(form); };
  const Forms f = FormsOf(index, name);
  if (!f.listed) return index.scan_error;
  if (f.none()) return kNoError;  // surely not there: the common case
  const std::string capitals = UpperCaseShiftJis(name);
  const std::string small = LowerCaseShiftJis(name);
  const std::string_view exact = name;
  // The name as asked first, when it may be there; then the variants in byte
  // order: all capitals, the mixed ones, all small letters.
  const bool exact_mixed = exact != capitals && exact != small;
  const bool exact_may = (exact == capitals && f.capitals) || (exact == small && f.small) ||
                         (exact_mixed && f.mixed && MayHold(index.names, KeyOf(kExactKey, HashOfBytes(exact))));
  if (exact_may) add(exact);
  if (f.capitals && capitals != exact) add(capitals);
  if (f.mixed) {
    const bool whole = ForEachMixedSpelling(name, [&](std::string_view spelling) {
      if (spelling == exact || !MayHold(index.names, KeyOf(kExactKey, HashOfBytes(spelling)))) return false;
      forms->more = forms->count + 1 >= kMostForms;  // room kept for all small letters
      if (!forms->more) add(spelling);
      return forms->more;
    });
    // More forms than a look-up takes: those held are still tried first, in
    // order, and the caller goes on where none of them is there.
    if (!whole) forms->more = true;
    if (forms->more) return kNoError;
  }
  if (f.small && small != exact) add(small);
  return kNoError;
}

// Variants in byte order: all capitals first, mixed ones between, all small
// letters last. The first that exists wins.
DosError FindCaseVariant(const DirectoryHandle& dir, std::string_view name, std::string* found) {
  const CaseIndex& index = IndexFor(dir);
  const Forms f = FormsOf(index, name);
  if (f.none()) return kFileNotFound;
  std::string capitals = UpperCaseShiftJis(name);
  DosError err = kNoError;
  if (capitals != name && f.capitals) {
    if (EntryExists(dir, capitals, &err)) {
      *found = std::move(capitals);
      return kNoError;
    }
    if (err != kNoError) return err;
  }
  // Without a whole listing a mixed-case name may be missed: no answer.
  if (index.scan_error != kNoError) return index.scan_error;
  if (f.mixed) {
    bool there = false;
    const bool whole = ForEachMixedSpelling(name, [&](std::string_view spelling) {
      if (spelling == name || !MayHold(index.names, KeyOf(kExactKey, HashOfBytes(spelling)))) return false;
      const std::string form(spelling);
      there = EntryExists(dir, form, &err);
      if (there) *found = form;
      return there || err != kNoError;
    });
    if (there) return kNoError;
    if (err != kNoError) return err;
    if (!whole && (err = ReadForMixedVariant(dir, name, found)) != kFileNotFound) return err;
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

bool IndexHeld(const DirectoryHandle& dir) { return HeldIndex(dir) != nullptr; }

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
  if (index->listed && Undersized(index->names, NamesListed(*index)))
    List(*index, dir, FilterWords(2 * KeysOf(*index), NamesListed(*index)));
}

void ForgetDirectories() {
  ForgetResolvedDirectories();
  UnpinFolders();
  g_indexes.clear();
}

}  // namespace host
