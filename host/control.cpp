// SPDX-License-Identifier: MIT
#include "host/control.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>

#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/os_calls.h"

namespace host {
namespace {

// A descriptor closed at the end of its scope.
struct Held {
  int fd = -1;
  explicit Held(int f) : fd(f) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (fd >= 0) os.close(fd);
  }
};

// The POSIX ACL of a file as the kernel keeps it in its extended attribute:
// a version word, then entries of tag, permission bits and id.
constexpr const char* kAclName = "system.posix_acl_access";
constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr uint16_t kAclWrite = 0x02;
constexpr size_t kAclHeader = 4, kAclEntry = 8;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The accounts and groups an ACL lets write, through its mask. `*has_acl`
// false: there is none (the mode bits say all).
DosError AclWriters(int fd, const struct stat& st, const std::string& shown, std::vector<Control>* found, bool* has_acl) {
  *has_acl = false;
  unsigned char buf[4096];
  const ssize_t n = os.fgetxattr(fd, kAclName, buf, sizeof buf);
  if (n < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return kNoError;
    return DosErrorFromErrno(errno);
  }
  const size_t size = static_cast<size_t>(n);
  if (size < kAclHeader || (size - kAclHeader) % kAclEntry != 0) return Refuse(kAccessDenied, "an ACL that cannot be read");
  // Named entries and the owning group write only as far as the mask lets them.
  bool mask_writes = true;
  for (size_t at = kAclHeader; at < size; at += kAclEntry)
    if (Le16(buf + at) == kAclMask) mask_writes = (Le16(buf + at + 2) & kAclWrite) != 0;
  *has_acl = true;
  for (size_t at = kAclHeader; at < size; at += kAclEntry) {
    const uint16_t tag = Le16(buf + at);
    const bool writes = (Le16(buf + at + 2) & kAclWrite) != 0 && mask_writes;
    const uint32_t id = Le32(buf + at + 4);
    if (!writes) continue;
    if (tag == kAclUser && id != 0) found->push_back({Control::kUserAcl, id, shown});
    if (tag == kAclGroup) found->push_back({Control::kGroup, id, shown});
    if (tag == kAclGroupObj) found->push_back({Control::kGroup, st.st_gid, shown});
  }
  return kNoError;
}

// Who may change the file or folder open as `fd` of status `st`: its owner
// and, unless `owner_only`, whoever its mode bits and ACL let write.
DosError JudgeOne(int fd, const struct stat& st, const std::string& shown, bool owner_only, std::vector<Control>* found) {
  if (st.st_uid != 0) found->push_back({Control::kOwner, st.st_uid, shown});
  if (owner_only) return kNoError;
  if (st.st_mode & S_IWOTH) found->push_back({Control::kEveryone, 0, shown});
  bool has_acl = false;
  if (fd >= 0)
    if (DosError err = AclWriters(fd, st, shown, found, &has_acl)) return err;
  if (!has_acl && (st.st_mode & S_IWGRP)) found->push_back({Control::kGroup, st.st_gid, shown});
  return kNoError;
}

// The folder's path from the root, for naming the folders above it; empty
// when the host does not tell.
std::string RealPathOf(int fd) {
  char link[64], buf[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = os.readlink(link, buf, sizeof buf - 1);
  if (n <= 0 || buf[0] != '/') return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// The name of the folder `up` levels above the one at `real` (shown as
// `shown`).
std::string AboveName(const std::string& real, const std::string& shown, int up) {
  if (real.empty()) {
    std::string s = shown;
    for (int i = 0; i < up; ++i) s += "../";
    return s;
  }
  std::string s = real;
  for (int i = 0; i < up && s.size() > 1; ++i) {
    const size_t slash = s.rfind('/');
    s.erase(slash == 0 ? 1 : slash);
  }
  return s == "/" ? s : s + "/";
}

constexpr int kMostLinks = 40;  // as the kernel's own limit

void SplitInto(std::string_view text, std::deque<std::string>* parts, bool front) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > at) out.emplace_back(text.substr(at, slash - at));
    at = slash + 1;
  }
  if (front) parts->insert(parts->begin(), out.begin(), out.end());
  else parts->insert(parts->end(), out.begin(), out.end());
}

int OpenDir(int at, const char* name) {
  return Retried([&] { return os.openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0); });
}

// The folder `fd`'s path for the message, ending in "/", then `name`.
std::string ShownIn(int fd, const std::string& name = {}) {
  std::string shown = RealPathOf(fd);
  if (shown.empty() || shown.back() != '/') shown += '/';
  return shown + name;
}

// The folder a name is looked up in: whoever may write it may swap the name
// (in a sticky folder only the name's owner, counted with the name), or,
// where the name is `missing`, make it, sticky or not.
DosError JudgeLookUpFolder(int fd, bool missing, std::vector<Control>* found) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  return JudgeOne(fd, st, ShownIn(fd), !missing && (st.st_mode & S_ISVTX) != 0, found);
}

// The text of the link `name` of the folder `dir_fd`, one more of the walk's
// `*links` (`error` where there are too many, or the text is too long).
DosError ReadLinkText(int dir_fd, const std::string& name, int* links, DosError error, std::string* text) {
  if (++*links > kMostLinks) return RefuseAs(error, ELOOP);
  char target[4096];
  const ssize_t n = os.readlinkat(dir_fd, name.c_str(), target, sizeof target);
  if (n < 0) return DosErrorFromErrno(errno);
  if (n == 0 || static_cast<size_t>(n) >= sizeof target) return RefuseAs(error, ENAMETOOLONG);
  text->assign(target, static_cast<size_t>(n));
  return kNoError;
}

// Reaches the folder `path` one name at a time from the folder `start`
// (AT_FDCWD: the current one; "/" for a path from the root), judging on the
// way. Where a name is not there, whoever may write the folder it is missing
// from may make it, sticky or not: that folder is judged so, and the walk
// ends with kPathNotFound.
DosError WalkJudged(int start, const std::string& path, std::vector<Control>* found, int* out) {
  Held cur(OpenDir(path.starts_with('/') ? AT_FDCWD : start, path.starts_with('/') ? "/" : "."));
  if (cur.fd < 0) return DosErrorFromErrno(errno);
  std::deque<std::string> parts;
  SplitInto(path, &parts, false);
  int links = 0;
  while (!parts.empty()) {
    const std::string name = parts.front();
    parts.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // A real parent: above where the walk ends, or judged when a name is
      // looked up in it.
      Held up(OpenDir(cur.fd, ".."));
      if (up.fd < 0) return DosErrorFromErrno(errno);
      std::swap(cur.fd, up.fd);
      continue;
    }
    struct stat lst;
    const bool there = os.fstatat(cur.fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR) return DosErrorFromErrno(errno);
    const int missing = there ? ENOTDIR : errno;
    const bool no_folder = !there || (!S_ISLNK(lst.st_mode) && !S_ISDIR(lst.st_mode));
    if (DosError err = JudgeLookUpFolder(cur.fd, no_folder, found)) return err;
    if (no_folder) return RefuseAs(kPathNotFound, missing);
    if (S_ISLNK(lst.st_mode)) {
      // A link is its owner's to point anywhere.
      if (lst.st_uid != 0) found->push_back({Control::kOwner, lst.st_uid, ShownIn(cur.fd, name)});
      std::string text;
      if (DosError err = ReadLinkText(cur.fd, name, &links, kPathNotFound, &text)) return err;
      if (text.starts_with('/')) {
        Held top(OpenDir(AT_FDCWD, "/"));
        if (top.fd < 0) return DosErrorFromErrno(errno);
        std::swap(cur.fd, top.fd);
      }
      SplitInto(text, &parts, true);
      continue;
    }
    Held next(OpenDir(cur.fd, name.c_str()));
    if (next.fd < 0) return errno == ENOENT ? RefuseAs(kPathNotFound, errno) : DosErrorFromErrno(errno);
    struct stat st;
    if (os.fstat(next.fd, &st) != 0) return DosErrorFromErrno(errno);
    if (st.st_dev != lst.st_dev || st.st_ino != lst.st_ino)
      return Refuse(kAccessDenied, "a folder that changed while it was judged");
    std::swap(cur.fd, next.fd);
  }
  *out = cur.fd;
  cur.fd = -1;
  return kNoError;
}

}  // namespace

DosError JudgeFolder(int dir_fd, const std::string& shown, std::vector<Control>* found) {
  Held cur(Retried([&] { return os.openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
  if (cur.fd < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(cur.fd, &st) != 0) return DosErrorFromErrno(errno);
  const std::string real = RealPathOf(cur.fd);
  if (DosError err = JudgeOne(cur.fd, st, shown.empty() ? "./" : shown, false, found)) return err;
  for (int up = 1;; ++up) {
    Held parent(Retried([&] { return os.openat(cur.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
    if (parent.fd < 0) return DosErrorFromErrno(errno);
    struct stat pst;
    if (os.fstat(parent.fd, &pst) != 0) return DosErrorFromErrno(errno);
    if (pst.st_dev == st.st_dev && pst.st_ino == st.st_ino) return kNoError;  // the root
    // In a sticky folder no one but its owner renames or removes another's
    // names; the name on the way was judged with its own owner.
    const bool sticky = (pst.st_mode & S_ISVTX) != 0;
    if (DosError err = JudgeOne(parent.fd, pst, AboveName(real, shown, up), sticky, found)) return err;
    std::swap(cur.fd, parent.fd);
    st = pst;
  }
}

namespace {

DosError JudgeEntryIn(int dir_fd, const std::string& name, const std::string& shown, std::vector<Control>* found,
                 dev_t* dev, ino_t* ino, int* links) {
  *dev = 0;
  *ino = 0;
  struct stat lst;
  if (os.fstatat(dir_fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  if (S_ISLNK(lst.st_mode)) {
    // A link is changed by its owner; what it names is reached by hand from
    // the link's folder, every folder and link on the way judged.
    if (lst.st_uid != 0) found->push_back({Control::kOwner, lst.st_uid, shown});
    std::string text;
    if (DosError err = ReadLinkText(dir_fd, name, links, kFileNotFound, &text)) return err;
    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    int where_fd = -1;
    if (DosError err = WalkJudged(dir_fd, folder.empty() ? "/" : folder, found, &where_fd)) return err;
    Held where(where_fd);
    if (DosError err = JudgeFolder(where.fd, ShownIn(where.fd), found)) return err;
    return JudgeEntryIn(where.fd, last, ShownIn(where.fd, last), found, dev, ino, links);
  }
  *dev = lst.st_dev;
  *ino = lst.st_ino;
  int fd = -1;
  if (S_ISREG(lst.st_mode) || S_ISDIR(lst.st_mode)) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = Retried([&] { return os.openat(dir_fd, name.c_str(), flags, 0); });
    if (fd < 0) return DosErrorFromErrno(errno);
  }
  Held file(fd);
  struct stat st = lst;
  if (fd >= 0 && os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  if (st.st_dev != lst.st_dev || st.st_ino != lst.st_ino)
    return Refuse(kAccessDenied, "a file that changed while it was judged");
  return JudgeOne(fd, st, shown, false, found);
}

}  // namespace

DosError JudgeEntry(int dir_fd, const std::string& name, const std::string& shown, std::vector<Control>* found,
               dev_t* dev, ino_t* ino) {
  int links = 0;
  return JudgeEntryIn(dir_fd, name, shown, found, dev, ino, &links);
}

DosError OpenFolderJudged(std::string_view text, Folder* folder, PathStyle style, std::vector<Control>* found) {
  CloseFolder(folder);
  // The folder's text resolved (letter case) as any open would; then reached
  // and judged by descriptor.
  // A folder that is not there is walked to as far as it goes: the folder
  // it would be made in is judged where the kernel would make it.
  const DosError resolved = ResolveFolder(text, folder, style);
  if (resolved != kNoError && resolved != kPathNotFound) return resolved;
  // Missing: walked where a later resolution would look, its letter case
  // resolved as far as it goes.
  std::string walk = folder->path;
  if (resolved != kNoError && style.dos) (void)ResolveAsFar(folder->path, &walk);  // its answer is `resolved`'s
  int fd = -1;
  if (DosError err = WalkJudged(AT_FDCWD, walk, found, &fd)) return folder->error = err;
  if (resolved != kNoError) {
    os.close(fd);
    return folder->error = RefuseAs(kPathNotFound, ENOENT);
  }
  struct stat st;
  if (os.fstat(fd, &st) != 0) {
    const DosError err = DosErrorFromErrno(errno);
    os.close(fd);
    return folder->error = err;
  }
  folder->dir = {fd, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_uid};
  if (DosError err = JudgeFolder(fd, folder->path, found)) return folder->error = err;
  if (DosError err = PinFolder(folder->path, folder->dir)) return folder->error = err;
  return folder->error = kNoError;
}

namespace {

// A folder root's run opens after judging, that was not there then: reached
// and judged as it is opened, and refused unless root alone controls it.
DosError OpenLaterJudged(const std::string& resolved, int* fd) {
  std::vector<Control> found;
  int walked = -1;
  if (DosError err = WalkJudged(AT_FDCWD, resolved, &found, &walked)) return err;
  Held held(walked);
  if (DosError err = JudgeFolder(held.fd, resolved, &found)) return err;
  for (const Control& k : found)
    if (k.kind != Control::kGroup || k.id != 0)
      return Refuse(kAccessDenied, "a folder made after the run judged its folders, one another account controls");
  *fd = held.fd;
  held.fd = -1;
  return kNoError;
}

}  // namespace

void JudgeLaterOpensAsRoots() { JudgeLaterOpens(OpenLaterJudged); }

}  // namespace host
