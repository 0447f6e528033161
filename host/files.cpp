// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {
namespace {

int OpenAt(int dir_fd, const std::string& name, int flags, mode_t mode) {
  return Retried([&] { return os.openat(dir_fd, name.c_str(), flags, mode); });
}

int Fail(int h, int err) {
  os.close(h);
  return err;
}

bool IsFifoOrSocket(mode_t m) { return S_ISFIFO(m) || S_ISSOCK(m); }

// Files are opened with O_NONBLOCK so that a FIFO never makes a run wait; a
// device (a terminal, say) is then written as usual again.
int ClearNonBlocking(int h) {
  if (os.fcntl(h, F_SETFL, os.fcntl(h, F_GETFL, 0) & ~O_NONBLOCK) != 0) return Fail(h, DosErrorFromErrno(errno));
  return kNoError;
}

// A last-component symbolic link is followed only when its owner is the
// target's owner or the running account (the rule of Linux's
// protected_symlinks): a link another account made lends no file to a run.
bool MayFollow(const struct stat& link, const struct stat& target) {
  return link.st_uid == target.st_uid || link.st_uid == geteuid();
}

// The bits a umask takes from the owner: a new file of the run's own gets
// its owner's write bit back.
bool UmaskTakesOwnerWrite() {
  static const bool takes = [] {
    mode_t m = umask(0);
    umask(m);
    return (m & 0200) != 0;
  }();
  return takes;
}

// Where the entry `name` of the folder lives: the exact name when it exists,
// else the first letter-case variant. `*exists` tells which; `*lst` then
// holds the entry's own status (a link not followed).
int LocateIn(const Folder& folder, const std::string& name, std::string* found, bool* exists, struct stat* lst) {
  *exists = false;
  *found = name;
  if (name.empty()) return RefuseAs(kFileNotFound, ENOENT);
  if (!folder.exact_name) {
    // The folder's index names the forms that may be there: one look-up for
    // a name that is, mostly none for one that is not.
    static std::vector<std::string> candidates;
    if (CandidateNames(folder.dir, name, &candidates) == kNoError) {
      for (const std::string& c : candidates) {
        if (os.fstatat(folder.dir.fd, c.c_str(), lst, AT_SYMLINK_NOFOLLOW) == 0) {
          *found = c;
          *exists = true;
          return kNoError;
        }
        if (errno != ENOENT) return DosErrorFromErrno(errno);
      }
      return kNoError;
    }
  }
  if (os.fstatat(folder.dir.fd, name.c_str(), lst, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    return kNoError;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  if (folder.exact_name) return kNoError;
  std::string variant;
  int err = FindCaseVariant(folder.dir, name, &variant);
  if (err == kFileNotFound) return kNoError;
  if (err != kNoError) return err;
  *found = variant;
  if (os.fstatat(folder.dir.fd, found->c_str(), lst, AT_SYMLINK_NOFOLLOW) == 0) *exists = true;
  else if (errno != ENOENT) return DosErrorFromErrno(errno);
  return kNoError;
}

// The checks an existing output passes once open, before a byte of it
// changes; a regular file is locked unless its folder is.
int AcceptOutput(int h, bool lock, FileInfo* info) {
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  *info = InfoFromStat(st);
  if (IsFifoOrSocket(st.st_mode) || S_ISDIR(st.st_mode)) return Fail(h, Refuse(kAccessDenied, "not a regular file"));
  if (const char* as = ProtectedAs(*info)) return Fail(h, Refuse(kAccessDenied, as));
  // No write bit means read-only for everyone, as on the old host; root too.
  if (info->regular && (info->mode & 0222) == 0)
    return Fail(h, Refuse(kAccessDenied, "read-only (no write permission bit)"));
  if (!info->regular) return ClearNonBlocking(h);
  if (!lock) return kNoError;
  if (int err = LockHandle(h)) return Fail(h, err);
  return kNoError;
}

// A name another file of the run has taken, in any letter case: refused
// before anything is opened.
int RefuseReserved(const Folder& folder, std::string_view name) {
  if (const char* as = ReservedAs(folder.dir.dev, folder.dir.ino, name)) return Refuse(kAccessDenied, as);
  return kNoError;
}

// An output path that ends in a separator names a folder, not a file.
int RefuseNoFileName() { return Refuse(kPathNotFound, "no file name in the path"); }

// An output open that met a link or a FIFO without a reader: refused.
int OutputOpenError(int e) {
  if (e == ELOOP) return Refuse(kAccessDenied, "a symbolic link");
  if (e == ENXIO) return Refuse(kAccessDenied, "a FIFO without a reader");
  return DosErrorFromErrno(e);
}

constexpr int kOutputFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// Step one of an output: a descriptor for `name` in the folder; `*found`
// becomes the letter-case variant opened, and `*created` tells whether this
// open made the file. A file that exists as named costs one open; one the
// folder's index rules out in every letter case is created with one open.
int OpenOutputDescriptor(const Folder& folder, const std::string& name, mode_t initial, int* fd, bool* created,
                         std::string* found) {
  *found = name;
  *created = false;
  if (name.empty()) return RefuseNoFileName();
  if (int err = RefuseReserved(folder, name)) return err;
  const int dir = folder.dir.fd;
  int h = -1;
  if (folder.exact_name) {
    h = OpenAt(dir, name, kOutputFlags, 0);
    if (h < 0 && errno == ENOENT) {
      h = OpenAt(dir, name, kOutputFlags | O_CREAT | O_EXCL, initial);
      *created = h >= 0;
    }
    if (h < 0) return OutputOpenError(errno);
    *fd = h;
    return kNoError;
  }
  if (SurelyAbsent(folder.dir, name)) {
    h = OpenAt(dir, name, kOutputFlags | O_CREAT | O_EXCL, initial);
    if (h >= 0) {
      *created = true;
      NoteCreated(folder.dir, name);
    } else if (errno == EEXIST) {
      errno = 0;  // made meanwhile: taken as an existing file below
    } else {
      return OutputOpenError(errno);
    }
  }
  if (!*created) h = OpenAt(dir, name, kOutputFlags, 0);
  if (h < 0 && errno == ENOENT) {
    std::string variant;
    int err = FindCaseVariant(folder.dir, name, &variant);
    if (err == kNoError) {
      *found = variant;
      h = OpenAt(dir, variant, kOutputFlags, 0);
    } else if (err != kFileNotFound) {
      return err;  // a second name for a file that may exist: never
    } else {
      h = OpenAt(dir, name, kOutputFlags | O_CREAT | O_EXCL, initial);
      if (h >= 0) {
        *created = true;
        NoteCreated(folder.dir, name);
      }
    }
  }
  if (h < 0) return OutputOpenError(errno);
  *fd = h;
  return kNoError;
}

// Step two: the descriptor made ready as an output, or closed and refused.
// A file the open made is new (no link, no FIFO, nobody's input); an existing
// one passes AcceptOutput. With `folder_locked` the caller holds the folder's
// lock, so the file takes none of its own.
int PrepareOutput(int h, bool created, bool folder_locked, int mode, uint64_t* old_size) {
  FileInfo info;
  if (created) {
    info.regular = true;
    if (!folder_locked)
      if (int err = LockHandle(h)) return Fail(h, err);
    if (mode < 0 && UmaskTakesOwnerWrite()) {
      struct stat st;
      if (os.fstat(h, &st) != 0 || os.fchmod(h, (st.st_mode & 07777) | 0200) != 0)
        return Fail(h, DosErrorFromErrno(errno));
    }
  } else if (int err = AcceptOutput(h, !folder_locked, &info)) {
    return err;
  }
  *old_size = created ? 0 : info.size;
  if (mode >= 0 && info.regular && os.fchmod(h, static_cast<mode_t>(mode)) != 0)
    return Fail(h, DosErrorFromErrno(errno));
  return kNoError;
}

int CreateIn(Folder& folder, const std::string& name, int mode, bool folder_locked, int* fd, uint64_t* old_size,
             std::string* host_path) {
  const mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0666;
  bool created = false;
  int h = -1;
  std::string found;
  int err = OpenOutputDescriptor(folder, name, initial, &h, &created, &found);
  host_path->assign(folder.path).append(found);
  if (err != kNoError) return err;
  if (int e = PrepareOutput(h, created, folder_locked, mode, old_size)) return e;
  *fd = h;
  return kNoError;
}

// Opens the entry `name` (found by LocateIn, its own status `lst`) for
// reading: a regular file, or a link that may be followed to one.
int OpenFound(const Folder& folder, const std::string& name, const struct stat& lst, int* fd, FileInfo* info) {
  const bool link = S_ISLNK(lst.st_mode);
  if (!link && !S_ISREG(lst.st_mode)) return Refuse(kAccessDenied, "not a regular file");
  // O_NONBLOCK: a FIFO put there since the look-up must not make us wait.
  int h = OpenAt(folder.dir.fd, name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  if (h < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  if (link) {
    // A link is never changed, only replaced: the same link is the same text.
    struct stat again;
    if (os.fstatat(folder.dir.fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != lst.st_ino ||
        again.st_dev != lst.st_dev)
      return Fail(h, Refuse(kAccessDenied, "a symbolic link replaced while it was opened"));
    if (!MayFollow(lst, st)) return Fail(h, Refuse(kAccessDenied, "a symbolic link owned by another account"));
  }
  if (!S_ISREG(st.st_mode)) return Fail(h, Refuse(kAccessDenied, "not a regular file"));
  *info = InfoFromStat(st);
  *fd = h;
  return kNoError;
}

// The folder of a DOS path, opened, and the path's name in it.
struct OpenedPath {
  Folder folder;
  OpenedPath() = default;
  OpenedPath(const OpenedPath&) = delete;
  OpenedPath& operator=(const OpenedPath&) = delete;
  ~OpenedPath() { CloseFolder(&folder); }
};

// The folder of a DOS path opened, its name the folder's prefix; without the
// folder, `*host_path` names the path for the message.
int OpenPathFolder(std::string_view dos_path, PathStyle style, OpenedPath* p, std::string* host_path) {
  int err = OpenFolder(dos_path, &p->folder, style);
  if (err != kNoError) *host_path = p->folder.path + p->folder.prefix;
  return err;
}

}  // namespace

namespace {

// A folder of a Linux path: as it stands, or not found.
int ExactDirectory(const std::string& dir, std::string* resolved) {
  struct stat st;
  if (os.stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? RefuseAs(kPathNotFound, errno) : DosErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return RefuseAs(kPathNotFound, ENOTDIR);
  *resolved = dir;
  return kNoError;
}

}  // namespace

int OpenFolder(std::string_view dos_text, Folder* folder, PathStyle style) {
  CloseFolder(folder);
  const std::string mapped = style.dos ? HostPathFromDos(dos_text) : std::string(dos_text);
  folder->exact_name = style.exact_name;
  SplitPath split = SplitHostPath(mapped);
  folder->prefix = split.name;
  folder->locked = false;
  folder->path.clear();
  // A NUL byte would end the name early and make it name another file.
  if (dos_text.find('\0') != std::string_view::npos) folder->error = Refuse(kPathNotFound, "a NUL byte in the name");
  else if (style.dos) folder->error = ResolveDirectory(split.dir, &folder->path);
  else folder->error = ExactDirectory(split.dir, &folder->path);
  if (folder->error == kNoError) folder->error = OpenDirectoryHandle(folder->path, &folder->dir);
  // Without the folder, messages name it as the configuration does.
  if (folder->error != kNoError) folder->path = split.dir;
  return folder->error;
}

int CheckFolderWritable(const Folder& folder) {
  if (folder.error != kNoError) return folder.error;
  if (os.faccessat(folder.dir.fd, ".", W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

void CloseFolder(Folder* folder) {
  if (folder->dir.fd >= 0) os.close(folder->dir.fd);
  folder->dir.fd = -1;
}

int OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (int err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return OpenInFolderForReading(p.folder, "", fd, info, host_path);
}

int TryOpenForReading(std::string_view dos_path, PathStyle style) {
  int fd = -1;
  FileInfo info;
  std::string host_path;
  int err = OpenForReading(dos_path, &fd, &info, &host_path, style);
  if (err == kNoError) os.close(fd);
  return err;
}

int OpenInFolderForReading(const Folder& folder, std::string_view name, int* fd, FileInfo* info,
                           std::string* host_path) {
  const std::string wanted = folder.prefix + std::string(name);
  *host_path = folder.path + wanted;
  if (folder.error != kNoError) return folder.error;
  bool exists = false;
  struct stat lst;
  std::string found;
  int err = LocateIn(folder, wanted, &found, &exists, &lst);
  *host_path = folder.path + found;
  if (err != kNoError) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  return OpenFound(folder, found, lst, fd, info);
}

int CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (int err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return CreateIn(p.folder, p.folder.prefix, mode, false, fd, old_size, host_path);
}

int CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path) {
  const std::string wanted = folder.prefix + std::string(name);
  host_path->assign(folder.path).append(wanted);
  if (folder.error != kNoError) return folder.error;
  if (!folder.locked) {
    if (int err = LockHandle(folder.dir.fd)) return err;
    folder.locked = true;
  }
  return CreateIn(folder, wanted, -1, true, fd, old_size, host_path);
}

namespace {

// A new file written whole before it takes its name: of no name where the
// file system allows (O_TMPFILE), else under its temporary name from the
// start. The temporary name is one per final name, so that a run killed
// outright leaves at most one, which the next run removes.
std::string TempNameFor(std::string_view name) { return "." + std::string(name) + ".uprank-new"; }

// A leftover temporary of a killed run: removed when it is ours.
int RemoveLeftoverTemp(int dir_fd, const std::string& temp) {
  struct stat st;
  if (os.fstatat(dir_fd, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid())
    return Refuse(kAccessDenied, "a file of another's under the temporary name");
  if (os.unlinkat(dir_fd, temp.c_str(), 0) != 0 && errno != ENOENT) return DosErrorFromErrno(errno);
  return kNoError;
}

int CreateNewFile(int dir_fd, const std::string& temp, mode_t initial, int* fd, bool* named) {
  *named = false;
  if (int err = RemoveLeftoverTemp(dir_fd, temp)) return err;
  int h = OpenAt(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, initial);
  if (h < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return DosErrorFromErrno(errno);
    h = OpenAt(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, initial);
    if (h < 0) return DosErrorFromErrno(errno);
    *named = true;
  }
  *fd = h;
  return kNoError;
}

// Links the new file `fd` under `to` (never over a file there): from no name
// through /proc, or from its temporary name.
int LinkNewFile(int dir_fd, int fd, bool named, const std::string& temp, const std::string& to,
                Direction direction = Direction::kOther) {
  int r;
  if (named) {
    r = os.linkat(dir_fd, temp.c_str(), dir_fd, to.c_str(), 0);
  } else {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    r = os.linkat(AT_FDCWD, proc.c_str(), dir_fd, to.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (r != 0) return errno == EEXIST ? Refuse(kAccessDenied, "a file already there") : DosErrorFromErrno(errno, direction);
  return kNoError;
}

// Renames the new file over `to`, replacing what is there: under its
// temporary name first if it has none yet.
int RenameNewFile(int dir_fd, int fd, bool* named, const std::string& temp, const std::string& to) {
  if (!*named) {
    if (int err = LinkNewFile(dir_fd, fd, false, temp, temp, Direction::kWriting)) return err;
    *named = true;
  }
  if (os.renameat(dir_fd, temp.c_str(), dir_fd, to.c_str()) != 0) return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

// The earlier file under the name, gone as soon as the new one exists: a run
// that fails or is killed from then on leaves no earlier copy to be taken for
// today's. A file put there meanwhile is left to the commit, which replaces it.
int DropEarlier(int dir_fd, const std::string& name, const FileInfo& was) {
  struct stat st;
  if (os.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  if (st.st_dev != was.dev || st.st_ino != was.ino) return kNoError;
  if (os.unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

}  // namespace

int CreateWholeOutput(std::string_view dos_path, int mode, WholeOutput* out, int* fd, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (int err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  Folder& folder = p.folder;
  bool exists = false;
  struct stat lst;
  std::string found;
  if (folder.prefix.empty()) {
    *host_path = out->path = folder.path;
    return RefuseNoFileName();
  }
  int err = LocateIn(folder, folder.prefix, &found, &exists, &lst);
  *host_path = folder.path + found;
  out->path = *host_path;
  out->name = found;
  out->dir_dev = folder.dir.dev;
  out->dir_ino = folder.dir.ino;
  if (err != kNoError) return err;
  if (int e = RefuseReserved(folder, found)) return e;
  if (exists) {
    if (S_ISLNK(lst.st_mode)) return Refuse(kAccessDenied, "a symbolic link");
    int h = OpenAt(folder.dir.fd, found, kOutputFlags, 0);
    if (h < 0) return OutputOpenError(errno);
    FileInfo info;
    uint64_t old_size = 0;
    if (int e = PrepareOutput(h, false, false, S_ISREG(lst.st_mode) ? -1 : mode, &old_size)) return e;
    if (!S_ISREG(lst.st_mode)) {
      out->direct = true;  // a device: written as it is
      *fd = h;
      return kNoError;
    }
    HandleInfo(h, &info);
    out->had_final = true;
    out->final_info = info;
    out->final_fd = h;
  }
  out->temp_name = TempNameFor(found);
  // The folder stays open for the commit and the clean-up.
  out->dir_fd = folder.dir.fd;
  folder.dir.fd = -1;
  const mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0600;
  int h = -1;
  if (int e = CreateNewFile(out->dir_fd, out->temp_name, initial, &h, &out->named_temp)) return e;
  int e = mode >= 0 && os.fchmod(h, static_cast<mode_t>(mode)) != 0 ? DosErrorFromErrno(errno) : kNoError;
  if (e == kNoError && out->had_final && out->drop_earlier) e = DropEarlier(out->dir_fd, found, out->final_info);
  if (e != kNoError) {
    DiscardWholeOutput(*out);
    return Fail(h, e);
  }
  *fd = h;
  return kNoError;
}

int CommitWholeOutput(WholeOutput* out, int fd) {
  if (out->direct || out->committed) return kNoError;
  if (int err = HandleInfo(fd, &out->new_info)) return err;
  if (int err = RenameNewFile(out->dir_fd, fd, &out->named_temp, out->temp_name, out->name)) return err;
  out->committed = true;
  return SyncHandle(out->dir_fd);
}

void DiscardWholeOutput(const WholeOutput& out) {
  if (out.committed || !out.named_temp || out.dir_fd < 0) return;
  os.unlinkat(out.dir_fd, out.temp_name.c_str(), 0);
}

void RemoveOutput(const WholeOutput& out) {
  if (out.dir_fd < 0 || out.direct || !out.committed) return;
  RemoveFileIfSame(out.dir_fd, out.name.c_str(), out.new_info.dev, out.new_info.ino);
}

namespace {

int ProbeName(Folder& folder, const std::string& name, bool folder_lock, std::string* host_path) {
  host_path->assign(folder.path).append(name);
  if (folder.error != kNoError) return folder.error;
  if (folder_lock && !folder.locked) {
    if (int err = ProbeLock(folder.dir.fd)) return err;
    folder.locked = true;  // probed: asked once, as the lock is taken once
  }
  if (name.empty()) return RefuseNoFileName();
  bool exists = false;
  struct stat lst;
  std::string found;
  int err = LocateIn(folder, name, &found, &exists, &lst);
  host_path->assign(folder.path).append(found);
  if (err != kNoError) return err;
  if ((err = RefuseReserved(folder, found)) != kNoError) return err;
  if (!exists) return CheckFolderWritable(folder);
  if (S_ISLNK(lst.st_mode)) return Refuse(kAccessDenied, "a symbolic link");
  int h = OpenAt(folder.dir.fd, found, kOutputFlags, 0);
  if (h < 0) return OutputOpenError(errno);
  FileInfo info;
  if ((err = AcceptOutput(h, false, &info)) != kNoError) return err;
  err = info.regular && !folder_lock ? ProbeLock(h) : kNoError;
  os.close(h);
  return err;
}

}  // namespace

int ProbeOutput(std::string_view dos_path, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (int err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return ProbeName(p.folder, p.folder.prefix, false, host_path);
}

int ProbeInFolder(Folder& folder, std::string_view name) {
  std::string host_path;
  return ProbeName(folder, folder.prefix + std::string(name), true, &host_path);
}

int OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (int err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  bool exists = false;
  struct stat lst;
  std::string found;
  int err = LocateIn(p.folder, p.folder.prefix, &found, &exists, &lst);
  *host_path = p.folder.path + found;
  if (err != kNoError) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  if (int e = RefuseReserved(p.folder, found)) return e;
  int h = OpenAt(p.folder.dir.fd, found, kOutputFlags | O_APPEND, 0);
  if (h < 0) return OutputOpenError(errno);
  FileInfo info;
  if (int e = AcceptOutput(h, true, &info)) return e;
  *fd = h;
  return kNoError;
}

int ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists, PathStyle style) {
  *exists = false;
  OpenedPath p;
  int err = OpenFolder(dos_path, &p.folder, style);
  if (err == kPathNotFound) return kNoError;  // nothing there: nothing to protect
  if (err != kNoError) return err;
  struct stat st;
  std::string found;
  err = LocateIn(p.folder, p.folder.prefix, &found, exists, &st);
  if (err == kFileNotFound) return kNoError;
  if (err != kNoError || !*exists) return err;
  // What an open would read: the link's target.
  if (os.fstatat(p.folder.dir.fd, found.c_str(), &st, 0) != 0) {
    *exists = false;
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  }
  *info = InfoFromStat(st);
  Protect(*info, as);
  return kNoError;
}

int ReservePath(std::string_view path, PathStyle style, std::string as) {
  OpenedPath p;
  int err = OpenFolder(path, &p.folder, style);
  if (err == kPathNotFound) return kNoError;  // no folder: no output can be made there either
  if (err != kNoError) return err;
  if (p.folder.prefix.empty()) return kNoError;
  bool exists = false;
  struct stat st;
  std::string found;
  err = LocateIn(p.folder, p.folder.prefix, &found, &exists, &st);
  if (err != kNoError && err != kFileNotFound) return err;
  ReserveName(p.folder.dir.dev, p.folder.dir.ino, found, std::move(as));
  return kNoError;
}

namespace {

// The size find-first tells of an entry: 0 for a directory, else its size cut
// to 32 bits.
uint32_t FoundSize(const struct stat& st) {
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace

int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found) {
  if (folder.error == kPathNotFound) return kFileNotFound;
  if (folder.error != kNoError) return folder.error;
  // Most names are not there: answered by the index before anything is built.
  if (!folder.exact_name && folder.prefix.empty() && SurelyAbsent(folder.dir, name)) return kFileNotFound;
  const std::string wanted = folder.prefix + std::string(name);
  std::string entry;
  bool exists = false;
  struct stat st;
  int err = LocateIn(folder, wanted, &entry, &exists, &st);
  if (err == kFileNotFound || (err == kNoError && !exists)) return kFileNotFound;
  if (err != kNoError) return err;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (os.fstatat(folder.dir.fd, entry.c_str(), &target, 0) != 0) {
      if (errno == ENOENT || errno == ELOOP) return kFileNotFound;  // a link to nothing
      return DosErrorFromErrno(errno);
    }
    if (!MayFollow(st, target)) return kFileNotFound;
    st = target;
  }
  found->is_directory = S_ISDIR(st.st_mode);
  found->name = std::move(entry);
  found->size = FoundSize(st);
  return kNoError;
}

int OpenFolderAgain(const Folder& folder) {
  if (folder.error != kNoError) return -1;
  return Retried([&] { return os.openat(folder.dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
}

Peek PeekInFolder(const Folder& folder, int dir_fd, const CaseIndex& index, std::string_view name, uint32_t* size,
                  std::vector<std::string>* scratch) {
  if (folder.error != kNoError || folder.exact_name || !folder.prefix.empty() || name.empty()) return Peek::kUnsure;
  if (!IndexListed(index) || CandidateNamesIn(index, name, scratch) != kNoError) return Peek::kUnsure;
  for (const std::string& c : *scratch) {
    struct stat st;
    if (os.fstatat(dir_fd, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return Peek::kUnsure;
      *size = FoundSize(st);
      return Peek::kFound;
    }
    if (errno != ENOENT) return Peek::kUnsure;
  }
  return Peek::kAbsent;
}

int SyncFolderOf(const std::string& host_path) {
  const std::string dir = SplitHostPath(host_path).dir;
  int d = Retried([&] { return os.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (d < 0) return DosErrorFromErrno(errno);
  int err = SyncHandle(d);
  os.close(d);
  return err;
}

std::string HostPathFor(std::string_view dos_path, PathStyle style) {
  if (!style.dos) return std::string(dos_path);
  const std::string mapped = HostPathFromDos(dos_path);
  SplitPath split = SplitHostPath(mapped);
  std::string dir;
  if (dos_path.find('\0') != std::string_view::npos || ResolveDirectory(split.dir, &dir) != kNoError) return mapped;
  return dir + split.name;
}

int ReadFileInFolder(const Folder& folder, std::string_view name, size_t max, std::string* bytes, FileInfo* info) {
  if (folder.error != kNoError) return folder.error;
  int h = OpenAt(folder.dir.fd, std::string(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (h < 0) {
    if (errno == ENOENT) return RefuseAs(kFileNotFound, ENOENT);
    if (errno == ELOOP) return Refuse(kAccessDenied, "a symbolic link");
    if (errno == ENXIO) return Refuse(kAccessDenied, "not a regular file");
    return DosErrorFromErrno(errno);
  }
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  *info = InfoFromStat(st);
  if (!S_ISREG(st.st_mode)) return Fail(h, Refuse(kAccessDenied, "not a regular file"));
  bytes->assign(max, '\0');
  size_t have = 0, got = 0;
  int err = kNoError;
  while (have < max && (err = ReadHandle(h, bytes->data() + have, max - have, &got)) == kNoError && got > 0)
    have += got;
  bytes->resize(have);
  os.close(h);
  return err;
}

int WriteNewFileInFolder(const Folder& folder, std::string_view name, std::string_view bytes, unsigned mode,
                         bool replace, FileInfo* info) {
  if (folder.error != kNoError) return folder.error;
  const int dir = folder.dir.fd;
  const std::string final_name(name), temp = TempNameFor(name);
  int h = -1;
  bool named = false;
  if (int err = CreateNewFile(dir, temp, static_cast<mode_t>(mode), &h, &named)) return err;
  int err = WriteHandle(h, bytes.data(), bytes.size());
  if (err == kNoError) err = SyncHandle(h);
  if (err == kNoError) err = HandleInfo(h, info);
  if (err == kNoError) {
    err = replace ? RenameNewFile(dir, h, &named, temp, final_name) : LinkNewFile(dir, h, named, temp, final_name);
    if (err == kNoError && replace) named = false;  // the temporary name is the final one now
  }
  if (named) os.unlinkat(dir, temp.c_str(), 0);
  if (int e = CloseHandle(h); err == kNoError) err = e;
  // The folder too, so that the file is there after a power cut.
  if (err == kNoError) err = SyncHandle(dir);
  return err;
}

int RemoveFileIfSame(int dir_fd, const char* name, dev_t dev, ino_t ino) {
  struct stat st;
  if (os.fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DosErrorFromErrno(errno);
  if (st.st_dev != dev || st.st_ino != ino) return Refuse(kAccessDenied, "another file");
  if (os.unlinkat(dir_fd, name, 0) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace host
