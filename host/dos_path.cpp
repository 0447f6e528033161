// SPDX-License-Identifier: MIT
// Directory resolutions are kept for the whole run, so a path is resolved at
// most once however many users there are.
#include "host/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/dos_errors.h"
#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {
namespace {

constexpr size_t kCachedDirectories = 16;

struct ResolvedDirectory {
  std::string asked;
  std::string resolved;
};

std::vector<ResolvedDirectory> g_resolved;

// The folders judged for a run, held for its whole length: what resolved to
// one (`asked`) and its path (`resolved`) are that very folder from then on,
// whatever the path names meanwhile.
struct PinnedFolder {
  std::string resolved;
  std::vector<std::string> asked;
  int fd = -1;
};
std::vector<PinnedFolder> g_pinned;

// Once root's run has judged its folders and stays root's: a folder opened
// later that was not judged then (one made meanwhile) is reached and judged
// as it is opened, by `g_later_open`.
LaterOpen g_later_open = nullptr;

const PinnedFolder* PinOfResolved(const std::string& resolved) {
  for (const PinnedFolder& p : g_pinned)
    if (p.resolved == resolved) return &p;
  return nullptr;
}

const PinnedFolder* PinOfAsked(std::string_view asked) {
  for (const PinnedFolder& p : g_pinned)
    for (const std::string& a : p.asked)
      if (a == asked) return &p;
  return nullptr;
}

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

// A name of a folder in one of its letter cases, and whose it is.
struct Spelling {
  std::string name;
  bool known;  // its owner could be read
  uid_t owner;
};

// The entries of `dir` equal to `name` but for letter case (the exact one
// included), with their owners when `owners`: kNoError, or why the folder
// could not be listed.
DosError ListSpellings(const std::string& dir, std::string_view name, bool owners, std::vector<Spelling>* spellings) {
  DIR* d = os.opendir(DirForOpen(dir));
  if (d == nullptr) return errno == ENOENT ? RefuseAs(kPathNotFound, ENOENT) : DosErrorFromErrno(errno, Direction::kReading);
  const std::string want = UpperCaseShiftJis(name);
  errno = 0;
  while (struct dirent* e = os.readdir(d)) {
    if (UpperCaseShiftJis(e->d_name) != want) continue;
    struct stat st;
    const bool known = owners && os.fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    spellings->push_back({e->d_name, known, known ? st.st_uid : 0});
    errno = 0;
  }
  const DosError err = errno != 0 ? DosErrorFromErrno(errno, Direction::kReading) : kNoError;
  os.closedir(d);
  return err;
}

// The first entry of `dir` (byte order) equal to `name` but for letter case:
// kNoError found, kPathNotFound none, or why the folder could not be listed.
DosError ScanForVariant(const std::string& dir, std::string_view name, std::string* found) {
  std::vector<Spelling> spellings;
  if (DosError err = ListSpellings(dir, name, false, &spellings)) return err;
  const Spelling* best = nullptr;
  for (const Spelling& p : spellings)
    if (p.name != name && (best == nullptr || p.name < best->name)) best = &p;
  if (best == nullptr) return RefuseAs(kPathNotFound, ENOENT);
  *found = best->name;
  return kNoError;
}

// Whether others than its owner may make names in the folder of status `dir`.
bool Shared(const struct stat& dir) { return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether the name `path` of a folder of status `dir` is there as written
// and the folder owner's or the running account's: taken before any other
// spelling.
bool OwnExactName(const struct stat& dir, const std::string& path) {
  struct stat st;
  return os.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         (st.st_uid == dir.st_uid || st.st_uid == os.geteuid());
}

// In a folder others may write (of status `dir_st`), the spelling of `name`
// to take, whoever made which: the folder owner's or the running account's
// first (the exact one, else the first in byte order); where there are none,
// the one account's; spellings of several other accounts are refused, as no
// one can tell which was meant.
DosError PickInShared(const std::string& dir, const struct stat& dir_st, std::string_view name, std::string* found) {
  std::vector<Spelling> spellings;
  if (DosError err = ListSpellings(dir, name, true, &spellings)) return err;
  auto mine = [&](const Spelling& p) { return p.known && (p.owner == dir_st.st_uid || p.owner == os.geteuid()); };
  bool own = false, several = false;
  for (const Spelling& p : spellings) {
    own = own || mine(p);
    several = several || !p.known || p.owner != spellings.front().owner;
  }
  if (spellings.empty()) return RefuseAs(kPathNotFound, ENOENT);
  if (!own && several) return Refuse(kAccessDenied, "a folder name spelt by several accounts in several letter cases");
  // Among those taken: the exact spelling, else the first in byte order.
  const Spelling* best = nullptr;
  for (const Spelling& p : spellings) {
    if (own && !mine(p)) continue;
    if (best == nullptr || p.name == name || (best->name != name && p.name < best->name)) best = &p;
  }
  *found = best->name;
  return kNoError;
}

// Resolves `asked`; where a folder of it is missing, `*partial` (when given)
// is the path as far as it resolved, then the rest as written: where the
// missing folder would be looked for.
DosError Resolve(std::string_view asked, std::string* resolved, std::string* partial = nullptr) {
  int err = 0;
  std::string cur = asked.front() == '/' ? "/" : "";
  size_t i = 0;
  while (i < asked.size()) {
    size_t slash = asked.find('/', i);
    if (slash == std::string_view::npos) slash = asked.size();
    std::string_view comp = asked.substr(i, slash - i);
    if (partial != nullptr) *partial = cur + std::string(asked.substr(i));
    i = slash + 1;
    if (comp.empty()) continue;
    std::string candidate = cur + std::string(comp);
    struct stat cur_st;
    const bool shared = comp != "." && comp != ".." && os.stat(DirForOpen(cur), &cur_st) == 0 && Shared(cur_st);
    if (shared && !OwnExactName(cur_st, candidate)) {
      // Where others make names, an exact spelling is no better than another
      // account's variant: whose each is decides.
      std::string pick;
      if (DosError picked = PickInShared(cur, cur_st, comp, &pick)) return picked;
      candidate = cur + pick;
      if (!StatIsDir(candidate, &err)) return err == ENOENT || err == ENOTDIR ? RefuseAs(kPathNotFound, err) : DosErrorFromErrno(err);
    } else if (!StatIsDir(candidate, &err)) {
      if (err != ENOENT) return DosErrorFromErrno(err);
      std::string variant;
      if (DosError scan = ScanForVariant(cur, comp, &variant)) return scan;
      candidate = cur + variant;
      if (!StatIsDir(candidate, &err)) return err == ENOENT || err == ENOTDIR ? RefuseAs(kPathNotFound, err) : DosErrorFromErrno(err);
    }
    cur = candidate + "/";
  }
  *resolved = cur;
  return kNoError;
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

DosError ResolveDirectory(std::string_view host_dir, std::string* resolved) {
  if (host_dir.empty()) {
    resolved->clear();
    return kNoError;
  }
  if (const PinnedFolder* p = PinOfAsked(host_dir)) {
    *resolved = p->resolved;
    return kNoError;
  }
  for (const ResolvedDirectory& r : g_resolved) {
    if (r.asked == host_dir) {
      *resolved = r.resolved;
      return kNoError;
    }
  }
  DosError err = Resolve(host_dir, resolved);
  if (err != 0) return err;  // a missing directory is asked again next time
  if (!resolved->empty() && resolved->back() != '/') *resolved += '/';
  if (g_resolved.size() >= kCachedDirectories) g_resolved.erase(g_resolved.begin());
  g_resolved.push_back({std::string(host_dir), *resolved});
  return kNoError;
}

namespace {

// A folder on the way that is a symbolic link is followed only as a last
// component is (MayFollow): a link that another account made to a folder it
// does not own lends it to no run.
DosError RefuseOthersFolderLinks(const std::string& resolved) {
  for (size_t end = resolved.find('/', 1); ; end = resolved.find('/', end + 1)) {
    const std::string prefix = resolved.substr(0, end);
    struct stat lst, st;
    if (!prefix.empty() && os.fstatat(AT_FDCWD, prefix.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(lst.st_mode) && os.stat(prefix.c_str(), &st) == 0 && !MayFollow(lst, st))
      return Refuse(kAccessDenied, "a folder link owned by another account");
    if (end == std::string::npos || end + 1 >= resolved.size()) return kNoError;
  }
}

}  // namespace

DosError OpenDirectoryHandle(const std::string& resolved, DirectoryHandle* dir) {
  const PinnedFolder* pin = PinOfResolved(resolved);
  if (pin == nullptr)
    if (DosError err = RefuseOthersFolderLinks(resolved)) return err;
  int fd = -1;
  if (pin != nullptr) {
    fd = os.fcntl(pin->fd, F_DUPFD_CLOEXEC, 0);
  } else if (g_later_open != nullptr) {
    if (DosError err = g_later_open(resolved, &fd)) return err;
  } else {
    fd = Retried([&] { return os.open(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  }
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(fd, &st) != 0) {
    DosError err = DosErrorFromErrno(errno);
    os.close(fd);
    return err;
  }
  *dir = {fd, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_uid};
  return kNoError;
}

bool MayFollow(const struct stat& link, const struct stat& target) {
  return link.st_uid == target.st_uid || link.st_uid == os.geteuid();
}

void ForgetResolvedDirectories() { g_resolved.clear(); }

DosError PinFolder(const std::string& resolved, const DirectoryHandle& dir) {
  if (PinOfResolved(resolved) != nullptr) return kNoError;
  const int fd = os.fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosErrorFromErrno(errno);
  PinnedFolder p{resolved, {}, fd};
  for (const ResolvedDirectory& r : g_resolved)
    if (r.resolved == resolved) p.asked.push_back(r.asked);
  g_pinned.push_back(std::move(p));
  return kNoError;
}

bool IsPinnedFolder(const std::string& resolved) { return PinOfResolved(resolved) != nullptr; }

void JudgeLaterOpens(LaterOpen open) { g_later_open = open; }

DosError ResolveAsFar(std::string_view host_dir, std::string* partial) {
  std::string resolved;
  *partial = std::string(host_dir);
  if (host_dir.empty()) return kNoError;
  const DosError err = Resolve(host_dir, &resolved, partial);
  if (err == kNoError) *partial = resolved;
  return err;
}

void UnpinFolders() {
  for (const PinnedFolder& p : g_pinned) os.close(p.fd);
  g_pinned.clear();
  g_later_open = nullptr;
}

}  // namespace host
