// SPDX-License-Identifier: MIT
#include "host/outputs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"
#include "host/lock_files.h"
#include "host/os_calls.h"
#include "host/protected_files.h"
#include "host/temp_names.h"

namespace host {
namespace {

bool IsFifoOrSocket(mode_t m) { return S_ISFIFO(m) || S_ISSOCK(m); }

// Files are opened with O_NONBLOCK so that a FIFO never makes a run wait; a
// device (a terminal, say) is then written as usual again.
DosError ClearNonBlocking(int h) {
  if (os.fcntl(h, F_SETFL, os.fcntl(h, F_GETFL, 0) & ~O_NONBLOCK) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  return kNoError;
}

// The bits a umask takes from the owner: a new file of the run's own gets
// its owner's write bit back.
bool UmaskTakesOwnerWrite() { return (UmaskBits() & 0200) != 0; }

}  // namespace

unsigned UmaskBits() {
  static const unsigned bits = [] {
    mode_t m = os.umask(0);
    os.umask(m);
    return static_cast<unsigned>(m);
  }();
  return bits;
}

// The checks an existing output passes once open, before a byte of it
// changes; with `lock_dir`, a regular file is guarded by that folder's lock.
DosError AcceptOutput(int h, const DirectoryHandle* lock_dir, FileInfo* info) {
  struct stat st;
  if (os.fstat(h, &st) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  *info = InfoFromStat(st);
  if (IsFifoOrSocket(st.st_mode) || S_ISDIR(st.st_mode)) return CloseFailing(h, Refuse(kAccessDenied, "not a regular file"));
  if (const char* as = ProtectedAs(*info)) return CloseFailing(h, Refuse(kAccessDenied, as));
  if (IsOthersHardLink(st)) return CloseFailing(h, Refuse(kAccessDenied, kOthersHardLink));
  // No write bit means read-only for everyone, as on the old host; root too.
  if (info->regular && (info->mode & 0222) == 0)
    return CloseFailing(h, Refuse(kAccessDenied, "read-only (no write permission bit)"));
  if (!info->regular) return ClearNonBlocking(h);
  if (lock_dir == nullptr) return kNoError;
  if (DosError err = LockFolder(*lock_dir, h)) return CloseFailing(h, err);
  return kNoError;
}

// A name another file of the run has taken, in any letter case: refused
// before anything is opened.
DosError RefuseReserved(const Folder& folder, std::string_view name) {
  if (const char* as = ReservedAs(folder.dir.dev, folder.dir.ino, name, folder.dir.fd)) return Refuse(kAccessDenied, as);
  if (IsTempName(name)) return Refuse(kAccessDenied, "the program's temporary name");
  if (IsLockFileName(name)) return Refuse(kAccessDenied, "the name of the lock file");
  // Refused before anything is made: the name would fail only at the end.
  if (name.size() > kLongestName) return RefuseAs(kPathNotFound, ENAMETOOLONG);
  return kNoError;
}

// An output path that ends in a separator names a folder, not a file.
DosError RefuseNoFileName() { return Refuse(kPathNotFound, "no file name in the path"); }

// An output open that met a link or a FIFO without a reader: refused.
DosError OutputOpenError(int e) {
  if (e == ELOOP) return Refuse(kAccessDenied, "a symbolic link");
  if (e == ENXIO) return Refuse(kAccessDenied, "a FIFO without a reader");
  return DosErrorFromErrno(e);
}

namespace {

// Step one of an output: a descriptor for `name` in the folder; `*found`
// becomes the letter-case variant opened, and `*created` tells whether this
// open made the file. A file that exists as named costs one open (the
// folder is listed for its index only once a name is missing); one the
// folder's index rules out in every letter case is created with one open.
DosError OpenOutputDescriptor(const Folder& folder, const std::string& name, mode_t initial, int* fd, bool* created,
                         std::string* found) {
  *found = name;
  *created = false;
  if (name.empty()) return RefuseNoFileName();
  if (DosError err = RefuseReserved(folder, name)) return err;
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
  // Until a name is missing the folder need not be listed: a file there as
  // named is the one a look-up finds first, whatever else the folder holds.
  if (!IndexHeld(folder.dir)) {
    h = OpenAt(dir, name, kOutputFlags, 0);
    if (h >= 0) {
      *fd = h;
      return kNoError;
    }
    if (errno != ENOENT) return OutputOpenError(errno);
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
    DosError err = FindCaseVariant(folder.dir, name, &variant);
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

}  // namespace

DosError PrepareOutput(int h, bool created, const DirectoryHandle* lock_dir, int mode, uint64_t* old_size) {
  FileInfo info;
  if (created) {
    info.regular = true;
    if (lock_dir != nullptr)
      if (DosError err = LockFolder(*lock_dir, h)) return CloseFailing(h, err);
    if (mode < 0 && UmaskTakesOwnerWrite()) {
      struct stat st;
      if (os.fstat(h, &st) != 0 || os.fchmod(h, (st.st_mode & 07777) | 0200) != 0)
        return CloseFailing(h, DosErrorFromErrno(errno));
    }
  } else if (DosError err = AcceptOutput(h, lock_dir, &info)) {
    return err;
  }
  *old_size = created ? 0 : info.size;
  if (mode >= 0 && info.regular && os.fchmod(h, static_cast<mode_t>(mode)) != 0)
    return CloseFailing(h, DosErrorFromErrno(errno));
  return kNoError;
}

namespace {

DosError CreateIn(Folder& folder, const std::string& name, int mode, bool folder_locked, int* fd, uint64_t* old_size,
             std::string* host_path) {
  const mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0666;
  bool created = false;
  int h = -1;
  std::string found;
  DosError err = OpenOutputDescriptor(folder, name, initial, &h, &created, &found);
  host_path->assign(folder.path).append(found);
  if (err != kNoError) return err;
  if (DosError e = PrepareOutput(h, created, folder_locked ? nullptr : &folder.dir, mode, old_size)) return e;
  *fd = h;
  return kNoError;
}

DosError ProbeName(Folder& folder, const std::string& name, bool folder_lock, std::string* host_path,
                   ProbedFile* probed = nullptr) {
  host_path->assign(folder.path).append(name);
  if (folder.error != kNoError) return folder.error;
  if (folder_lock && !folder.locked) {
    if (DosError err = ProbeFolderLock(folder.dir, folder.dir.fd)) return err;
    folder.locked = true;  // probed: asked once, as the lock is taken once
  }
  if (name.empty()) return RefuseNoFileName();
  bool exists = false;
  struct stat lst;
  std::string found;
  DosError err = LocateInFolder(folder, name, &found, &exists, &lst);
  host_path->assign(folder.path).append(found);
  if (err != kNoError) return err;
  if ((err = RefuseReserved(folder, found)) != kNoError) return err;
  if (!exists) return CheckFolderWritable(folder);
  if (S_ISLNK(lst.st_mode)) return Refuse(kAccessDenied, "a symbolic link");
  int h = OpenAt(folder.dir.fd, found, kOutputFlags, 0);
  // Gone since the look-up (a run beside this probe replacing its copy): as
  // if it had not been there.
  if (h < 0 && errno == ENOENT) return CheckFolderWritable(folder);
  if (h < 0) return OutputOpenError(errno);
  FileInfo info;
  if ((err = AcceptOutput(h, nullptr, &info)) != kNoError) return err;
  if (probed != nullptr) *probed = {true, info.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(info.size)};
  err = info.regular && !folder_lock ? ProbeFolderLock(folder.dir, h) : kNoError;
  os.close(h);
  return err;
}

}  // namespace

DosError CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path,
                          PathStyle style) {
  OpenedPath p;
  if (DosError err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return CreateIn(p.folder, p.folder.prefix, mode, false, fd, old_size, host_path);
}

DosError CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path) {
  const std::string wanted = folder.prefix + std::string(name);
  host_path->assign(folder.path).append(wanted);
  if (folder.error != kNoError) return folder.error;
  if (!folder.locked) {
    if (DosError err = LockFolder(folder.dir, folder.dir.fd)) return err;
    folder.locked = true;
  }
  return CreateIn(folder, wanted, -1, true, fd, old_size, host_path);
}

DosError ProbeOutput(std::string_view dos_path, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (DosError err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return ProbeName(p.folder, p.folder.prefix, false, host_path);
}

DosError ProbeInFolder(Folder& folder, std::string_view name, ProbedFile* probed) {
  std::string host_path;
  *probed = {};
  return ProbeName(folder, folder.prefix + std::string(name), true, &host_path, probed);
}

DosError OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (DosError err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  bool exists = false;
  struct stat lst;
  std::string found;
  DosError err = LocateInFolder(p.folder, p.folder.prefix, &found, &exists, &lst);
  *host_path = p.folder.path + found;
  if (err != kNoError) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  if (DosError e = RefuseReserved(p.folder, found)) return e;
  int h = OpenAt(p.folder.dir.fd, found, kOutputFlags | O_APPEND, 0);
  if (h < 0) return OutputOpenError(errno);
  FileInfo info;
  if (DosError e = AcceptOutput(h, &p.folder.dir, &info)) return e;
  *fd = h;
  return kNoError;
}

}  // namespace host
