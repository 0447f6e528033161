#include "host/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/os_calls.h"

namespace host {
namespace {

int OpenRetried(const char* path, int flags, mode_t mode) {
  return Retried([&] { return os.open(path, flags, mode); });
}

// The resolved directory and the name of a DOS path; kPathNotFound when the directory
// does not exist. `*host_path` gets the best name for a message either way.
int ResolveParts(std::string_view dos_path, std::string* dir, SplitPath* split, std::string* host_path) {
  std::string mapped = HostPathFromDos(dos_path);
  *host_path = mapped;
  // A NUL byte would end the name early and make it name another file.
  if (dos_path.find('\0') != std::string_view::npos) return Refuse(kPathNotFound, "a NUL byte in the name");
  *split = SplitHostPath(mapped);
  if (int err = ResolveDirectory(split->dir, dir)) return err;
  *host_path = *dir + split->name;
  return kNoError;
}

// A name of the directory `dir_fd` when that is open (a walk of one
// component), else the whole path.
int StatIn(int dir_fd, const std::string& path, std::string_view name, struct stat* st) {
  if (dir_fd < 0) return os.stat(path.c_str(), st);
  return os.fstatat(dir_fd, std::string(name).c_str(), st, 0);
}

int OpenIn(int dir_fd, const std::string& path, std::string_view name, int flags, mode_t mode) {
  if (dir_fd < 0) return OpenRetried(path.c_str(), flags, mode);
  const std::string n(name);
  return Retried([&] { return os.openat(dir_fd, n.c_str(), flags, mode); });
}

// Where an existing entry `name` of the resolved directory `dir` lives: the
// exact path when it exists, else the first letter-case variant. `*exists`
// tells which; `*st` then holds its status.
int LocateIn(const std::string& dir, std::string_view name, std::string* path, bool* exists, struct stat* st,
             int dir_fd = -1) {
  *exists = false;
  path->assign(dir).append(name);
  if (name.empty()) return RefuseAs(kFileNotFound, ENOENT);
  if (SurelyAbsent(dir, name)) return kNoError;
  if (StatIn(dir_fd, *path, name, st) == 0) {
    *exists = true;
    return kNoError;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  std::string variant;
  int err = FindCaseVariant(dir, name, &variant);
  if (err == kFileNotFound) return kNoError;
  if (err != kNoError) return err;
  path->assign(dir).append(variant);
  if (os.stat(path->c_str(), st) == 0) *exists = true;
  else if (errno != ENOENT) return DosErrorFromErrno(errno);
  return kNoError;
}

int Locate(std::string_view dos_path, std::string* path, bool* exists, struct stat* st) {
  *exists = false;
  SplitPath split;
  std::string dir;
  if (int err = ResolveParts(dos_path, &dir, &split, path)) return err;
  return LocateIn(dir, split.name, path, exists, st);
}

// A look-up's outcome as find-first tells it: kNoError and the entry, kFileNotFound for nothing
// there, or why the look-up failed.
int FoundAs(int err, bool exists, const struct stat& st, FoundEntry* found) {
  if (err == kPathNotFound || err == kFileNotFound || (err == kNoError && !exists)) return kFileNotFound;
  if (err != kNoError) return err;
  found->is_directory = S_ISDIR(st.st_mode);
  uint64_t size = found->is_directory ? 0 : static_cast<uint64_t>(st.st_size);
  found->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  return kNoError;
}

int Fail(int h, int err) {
  os.close(h);
  return err;
}

bool IsFifoOrSocket(mode_t m) { return S_ISFIFO(m) || S_ISSOCK(m); }

// Files are opened with O_NONBLOCK so that a FIFO never makes a run wait; a
// device (a terminal, say) is then written and read as usual again.
int ClearNonBlocking(int h) {
  if (os.fcntl(h, F_SETFL, os.fcntl(h, F_GETFL, 0) & ~O_NONBLOCK) != 0) return Fail(h, DosErrorFromErrno(errno));
  return kNoError;
}

int OpenDirectory(const std::string& dir) {
  return OpenRetried(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// The checks an existing output passes once open, before a byte of it
// changes; a regular file is locked unless its folder is.
int AcceptOutput(int h, bool lock, FileInfo* info) {
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  *info = InfoFromStat(st);
  if (IsFifoOrSocket(st.st_mode) || S_ISDIR(st.st_mode)) return Fail(h, Refuse(kAccessDenied, "not a regular file"));
  // No write bit means read-only for everyone, as on the old host; root too.
  if (const char* as = ProtectedAs(*info)) return Fail(h, Refuse(kAccessDenied, as));
  if (info->regular && (info->mode & 0222) == 0) return Fail(h, Refuse(kAccessDenied, "read-only (no write permission bit)"));
  if (!info->regular) return ClearNonBlocking(h);
  if (!lock) return kNoError;
  if (int err = LockHandle(h)) return Fail(h, err);
  return kNoError;
}

// An output open that met a link or a FIFO without a reader: refused.
int OutputOpenError(int e) {
  if (e == ELOOP) return Refuse(kAccessDenied, "a symbolic link");
  if (e == ENXIO) return Refuse(kAccessDenied, "a FIFO without a reader");
  return DosErrorFromErrno(e);
}

constexpr int kOutputFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

int OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path) {
  bool exists = false;
  struct stat st;
  if (int err = Locate(dos_path, host_path, &exists, &st)) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  if (S_ISDIR(st.st_mode) || IsFifoOrSocket(st.st_mode)) return Refuse(kAccessDenied, "not a regular file");
  // O_NONBLOCK: a FIFO put there since the look-up must not make us wait.
  int h = OpenRetried(host_path->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  if (h < 0) return DosErrorFromErrno(errno);
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode) || IsFifoOrSocket(st.st_mode)) return Fail(h, Refuse(kAccessDenied, "not a regular file"));
  *info = InfoFromStat(st);
  if (!info->regular)
    if (int err = ClearNonBlocking(h)) return err;
  *fd = h;
  return kNoError;
}

namespace {

// Step one of an output: a descriptor for `name` in the resolved directory
// `dir` (open as `dir_fd`, or -1); `*host_path` already holds dir + name and
// becomes the letter-case variant found. `*created` tells whether this open
// made the file. A file that exists as named costs one open; one the
// directory's index rules out in every letter case is created with one open.
int OpenOutputDescriptor(const std::string& dir, int dir_fd, std::string_view name, mode_t initial, int* fd,
                         bool* created, std::string* host_path) {
  if (name.empty()) return RefuseAs(kPathNotFound, ENOENT);
  *created = false;
  int h = -1;
  if (SurelyAbsent(dir, name)) {
    h = OpenIn(dir_fd, *host_path, name, kOutputFlags | O_CREAT | O_EXCL, initial);
    if (h >= 0) {
      *created = true;
      NoteCreated(dir, name);
    } else if (errno == EEXIST) {
      errno = 0;  // made meanwhile: taken as an existing file below
    } else if (errno == ENOENT) {
      return RefuseAs(kPathNotFound, ENOENT);
    } else {
      return OutputOpenError(errno);
    }
  }
  if (!*created) h = OpenIn(dir_fd, *host_path, name, kOutputFlags, 0);
  if (h < 0 && errno == ENOENT) {
    std::string variant;
    int err = FindCaseVariant(dir, name, &variant);
    if (err == kNoError) {
      *host_path = dir + variant;
      h = OpenRetried(host_path->c_str(), kOutputFlags, 0);
    } else if (err != kFileNotFound) {
      return err;  // a second name for a file that may exist: never
    } else {
      h = OpenRetried(host_path->c_str(), kOutputFlags | O_CREAT | O_EXCL, initial);
      if (h >= 0) {
        *created = true;
        NoteCreated(dir, name);
      } else if (errno == ENOENT) {
        return RefuseAs(kPathNotFound, ENOENT);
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
  } else if (int err = AcceptOutput(h, !folder_locked, &info)) {
    return err;
  }
  *old_size = created ? 0 : info.size;
  if (mode >= 0 && info.regular && os.fchmod(h, static_cast<mode_t>(mode)) != 0)
    return Fail(h, DosErrorFromErrno(errno));
  return kNoError;
}

int CreateIn(const std::string& dir, int dir_fd, bool folder_locked, std::string_view name, int mode, int* fd,
             uint64_t* old_size, std::string* host_path) {
  const mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0666;
  bool created = false;
  int h = -1;
  if (int err = OpenOutputDescriptor(dir, dir_fd, name, initial, &h, &created, host_path)) return err;
  if (int err = PrepareOutput(h, created, folder_locked, mode, old_size)) return err;
  *fd = h;
  return kNoError;
}

}  // namespace

int CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path) {
  SplitPath split;
  std::string dir;
  if (int err = ResolveParts(dos_path, &dir, &split, host_path)) return err;
  return CreateIn(dir, -1, false, split.name, mode, fd, old_size, host_path);
}

int CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path) {
  host_path->assign(folder.path).append(name);
  if (folder.error != kNoError) return folder.error;
  if (!folder.locked) {
    if (int err = LockHandle(folder.fd)) return err;
    folder.locked = true;
  }
  return CreateIn(folder.path, folder.fd, true, name, -1, fd, old_size, host_path);
}

int OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path) {
  bool exists = false;
  struct stat st;
  if (int err = Locate(dos_path, host_path, &exists, &st)) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  int h = OpenRetried(host_path->c_str(), kOutputFlags | O_APPEND, 0);
  if (h < 0) return OutputOpenError(errno);
  FileInfo info;
  if (int err = AcceptOutput(h, true, &info)) return err;
  *fd = h;
  return kNoError;
}

int ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists) {
  std::string path;
  struct stat st;
  int err = Locate(dos_path, &path, exists, &st);
  if (err == kNoError && *exists) {
    *info = InfoFromStat(st);
    Protect(*info, as);
  }
  if (err == kFileNotFound || err == kPathNotFound) {
    *exists = false;
    return kNoError;  // nothing there: nothing to protect
  }
  return err;
}

int OpenFolder(std::string_view dos_dir, Folder* folder) {
  const std::string mapped = HostPathFromDos(dos_dir);
  folder->path.clear();
  folder->error = ResolveDirectory(mapped, &folder->path);
  if (dos_dir.find('\0') != std::string_view::npos) folder->error = kPathNotFound;
  // Without the folder, messages name it as the configuration does.
  if (folder->error != kNoError) {
    folder->path = SplitHostPath(mapped).dir;
    return folder->error;
  }
  // Held open for the run (its lock, and names looked up through it).
  folder->fd = OpenDirectory(folder->path);
  if (folder->fd < 0) folder->error = DosErrorFromErrno(errno);
  return folder->error;
}

int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found) {
  if (folder.error == kPathNotFound) return kFileNotFound;
  if (folder.error != kNoError) return folder.error;
  std::string path;
  bool exists = false;
  struct stat st;
  int err = LocateIn(folder.path, name, &path, &exists, &st, folder.fd);
  return FoundAs(err, exists, st, found);
}

std::string HostPathFor(std::string_view dos_path) {
  std::string path, dir;
  SplitPath split;
  ResolveParts(dos_path, &dir, &split, &path);
  return path;
}

int WriteSmallFile(const std::string& host_path, std::string_view bytes) {
  int h = OpenRetried(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (h < 0) return OutputOpenError(errno);
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return Fail(h, kAccessDenied);
  int err = WriteHandle(h, bytes.data(), bytes.size());
  if (err == kNoError) err = SyncHandle(h);
  if (int e = CloseHandle(h); err == kNoError) err = e;
  if (err != kNoError) return err;
  // The directory entry too, so that the file is there after a power cut.
  int d = OpenDirectory(SplitHostPath(host_path).dir);
  if (d < 0) return DosErrorFromErrno(errno);
  err = SyncHandle(d);
  CloseHandle(d);
  return err;
}

int ReadSmallFile(const std::string& host_path, size_t max, std::string* bytes) {
  int h = OpenRetried(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (h < 0) return errno == ENOENT ? kFileNotFound : DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(h, &st) != 0) return Fail(h, DosErrorFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return Fail(h, kAccessDenied);
  bytes->assign(max, '\0');
  size_t have = 0, got = 0;
  int err = kNoError;
  while (have < max && (err = ReadHandle(h, bytes->data() + have, max - have, &got)) == kNoError && got > 0)
    have += got;
  bytes->resize(have);
  CloseHandle(h);
  return err;
}

}  // namespace host
