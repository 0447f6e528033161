// SPDX-License-Identifier: MIT
// Directory resolutions and case indexes are kept for the whole run, so a
// lookup costs at most one scan of each directory however many users there are.
#include "host/dos_path.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/dos_errors.h"
#include "host/folder_listing.h"
#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {
namespace {

constexpr size_t kCachedDirectories = 16;

struct ResolvedDirectory {
  std::string asked;
  std::string resolved;
};

// A Bloom filter of names: 16 bits and six probes a name, so that a name
// not there is told apart from one that is, with no system call, in all but
// about one case in a thousand.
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

constexpr int kProbes = 6;
constexpr uint64_t kBitsPerName = 16;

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

// Probe k: double hashing from one 64-bit hash; `bits` is a power of two.
uint64_t Probe(uint64_t h, int k, uint64_t bits) {
  return ((h & 0xFFFFFFFFu) + uint64_t(k) * ((h >> 32) | 1)) & (bits - 1);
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

}  // namespace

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
// are set atomically and counted by part, the rare mixed-case name is filed
// under a lock.
struct Noting {
  CaseIndex* index = nullptr;
  const EntrySink* sink = nullptr;
  std::mutex mixed;
  struct alignas(64) Counts {
    uint64_t capitals = 0, small = 0;
  };
  Counts counts[kMostListingParts];
};

void NoteListed(void* context, unsigned part, std::string_view entry) {
  Noting& n = *static_cast<Noting*>(context);
  CaseIndex& index = *n.index;
  if (n.sink->parts == 1) {
    NoteEntry(index, entry);
    return;
  }
  switch (CaseOf(entry)) {
    case LetterCase::kCapitals:
      MarkShared(index.capitals, HashOfCapitals(entry));
      ++n.counts[part].capitals;
      break;
    case LetterCase::kSmall:
      MarkShared(index.small, HashOfCapitals(entry));
      ++n.counts[part].small;
      break;
    case LetterCase::kMixed: {
      std::lock_guard<std::mutex> lock(n.mixed);
      NoteEntry(index, entry);
      break;
    }
  }
}

void ForgetListed(void* context) {
  Noting& n = *static_cast<Noting*>(context);
  n.index->by_capitals.clear();
  Empty(n.index->capitals);
  Empty(n.index->small);
  for (Noting::Counts& c : n.counts) c = {};
}

std::vector<ResolvedDirectory> g_resolved;
// Shared: a look-ahead thread keeps the index it was given even if it is
// dropped from here meanwhile.
std::vector<std::shared_ptr<CaseIndex>> g_indexes;

const char* DirForOpen(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

bool StatIsDir(const std::string& path, int* err) {
  struct stat st;
  if (os.stat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  *err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return *err == 0;
}

// The first entry of `dir` (byte order) equal to `name` but for letter case:
// kNoError found, kPathNotFound none, or why the folder could not be listed.
int ScanForVariant(const std::string& dir, std::string_view name, std::string* found) {
  DIR* d = os.opendir(DirForOpen(dir));
  if (d == nullptr) return errno == ENOENT ? RefuseAs(kPathNotFound, ENOENT) : DosErrorFromErrno(errno, Direction::kReading);
  const std::string want = UpperCaseShiftJis(name);
  bool any = false;
  errno = 0;
  while (struct dirent* e = os.readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == name || UpperCaseShiftJis(entry) != want) continue;
    if (!any || entry < *found) *found = std::string(entry);
    any = true;
  }
  int err = errno != 0 ? DosErrorFromErrno(errno, Direction::kReading) : kNoError;
  os.closedir(d);
  if (err != kNoError) return err;
  return any ? kNoError : RefuseAs(kPathNotFound, ENOENT);
}

// Words for a filter of `names` names, at least 1024 bits, at most 1 MiB
// (past 500,000 names of one kind a false alarm grows likelier; it only costs
// a look-up).
constexpr size_t kMaxFilterWords = size_t{1} << 17;
size_t FilterWords(uint64_t names) {
  size_t words = 16;
  while (words < kMaxFilterWords && words * 64 < names * kBitsPerName) words *= 2;
  return words;
}

// A directory takes 20 to 40 bytes an entry on the usual file systems (tmpfs
// counts 20): its size tells at most how many names to make room for before
// the listing, and the filters are folded to what the names need after it,
// so that a large folder is listed once.
uint64_t EntriesFromSize(uint64_t dir_size) { return dir_size / 20; }

bool Undersized(const NameFilter& f) {
  return f.words < kMaxFilterWords && f.words * 64 < f.names * kBitsPerName;
}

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
  for (const Noting::Counts& c : noting.counts) {
    index.capitals.names += c.capitals;
    index.small.names += c.small;
  }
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
  if (g_indexes.size() >= kCachedDirectories) g_indexes.erase(g_indexes.begin());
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

}  // namespace

namespace {

int Resolve(std::string_view asked, std::string* resolved) {
  std::string whole(asked);
  int err = 0;
  if (StatIsDir(whole, &err)) {
    *resolved = whole;
    return 0;
  }
  if (err != ENOENT) return DosErrorFromErrno(err);
  std::string cur = asked.front() == '/' ? "/" : "";
  size_t i = 0;
  while (i < asked.size()) {
    size_t slash = asked.find('/', i);
    if (slash == std::string_view::npos) slash = asked.size();
    std::string_view comp = asked.substr(i, slash - i);
    i = slash + 1;
    if (comp.empty()) continue;
    std::string candidate = cur + std::string(comp);
    if (!StatIsDir(candidate, &err)) {
      if (err != ENOENT) return DosErrorFromErrno(err);
      std::string variant;
      if (int scan = ScanForVariant(cur, comp, &variant)) return scan;
      candidate = cur + variant;
      if (!StatIsDir(candidate, &err)) return err == ENOENT || err == ENOTDIR ? RefuseAs(kPathNotFound, err) : DosErrorFromErrno(err);
    }
    cur = candidate + "/";
  }
  *resolved = cur;
  return 0;
}

}  // namespace

std::string HostPathFromDos(std::string_view dos_path) {
  std::string_view s = dos_path;
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
    s.remove_prefix(2);
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLengthAt(out, i);
    if (n == 1 && out[i] == '\\') out[i] = '/';
    i += n;
  }
  return out;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The kernel splits on every 2F byte, even one after a lead byte, and 81 2F
  // or 81 3A is no character anyway; only a 5C can be a character's second
  // byte. One pass over the bytes: this is asked for every user.
  bool trail = false;  // this byte is the second of a double-byte character
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == ':' || c == 0) return false;
    if (trail) {
      trail = false;
    } else if (c == '\\') {
      return false;
    } else {
      trail = IsShiftJisLead(c);
    }
  }
  return true;
}

SplitPath SplitHostPath(std::string_view host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(host_path)};
  return {std::string(host_path.substr(0, slash + 1)), std::string(host_path.substr(slash + 1))};
}

int ResolveDirectory(std::string_view host_dir, std::string* resolved) {
  if (host_dir.empty()) {
    resolved->clear();
    return 0;
  }
  for (const ResolvedDirectory& r : g_resolved) {
    if (r.asked == host_dir) {
      *resolved = r.resolved;
      return 0;
    }
  }
  int err = Resolve(host_dir, resolved);
  if (err != 0) return err;  // a missing directory is asked again next time
  if (!resolved->empty() && resolved->back() != '/') *resolved += '/';
  if (g_resolved.size() >= kCachedDirectories) g_resolved.erase(g_resolved.begin());
  g_resolved.push_back({std::string(host_dir), *resolved});
  return 0;
}

int OpenDirectoryHandle(const std::string& resolved, DirectoryHandle* dir) {
  int fd = Retried([&] {
    return os.open(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(fd, &st) != 0) {
    int err = DosErrorFromErrno(errno);
    os.close(fd);
    return err;
  }
  *dir = {fd, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_uid};
  return kNoError;
}

namespace {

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

int CandidateNames(const DirectoryHandle& dir, std::string_view name, std::vector<std::string>* names) {
  return CandidateNamesIn(IndexFor(dir), name, names);
}

std::shared_ptr<const CaseIndex> PinCaseIndex(const DirectoryHandle& dir) {
  IndexFor(dir);
  return *HeldIndex(dir);
}

bool IndexListed(const CaseIndex& index) { return index.listed; }

uint64_t NamesListed(const CaseIndex& index) {
  return index.capitals.names + index.small.names + index.by_capitals.size();
}

int CandidateNamesIn(const CaseIndex& index, std::string_view name, std::vector<std::string>* names) {
  names->clear();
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
  if (exact_may) names->push_back(exact);
  if (f.capitals && capitals != exact) names->push_back(capitals);
  if (f.mixed && f.mixed->first != exact) names->push_back(f.mixed->first);
  if (f.small && small != exact) names->push_back(small);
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
  g_resolved.clear();
  g_indexes.clear();
}

}  // namespace host
