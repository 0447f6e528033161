// SPDX-License-Identifier: MIT
#include "host/inputs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"
#include "host/os_calls.h"
#include "host/protected_files.h"

namespace host {
namespace {

// Opens the entry `name` (found by LocateIn, its own status `lst`) for
// reading: a regular file, or a link that may be followed to one.
DosError OpenFound(const Folder& folder, const std::string& name, const struct stat& lst, int* fd, FileInfo* info) {
  const bool link = S_ISLNK(lst.st_mode);
  if (!link && !S_ISREG(lst.st_mode)) return Refuse(kAccessDenied, "not a regular file");
  // O_NONBLOCK: a FIFO put there since the look-up must not make us wait.
  int h = OpenAt(folder.dir.fd, name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  if (h < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (os.fstat(h, &st) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  if (link) {
    // A link is never changed, only replaced: the same link is the same text.
    struct stat again;
    if (os.fstatat(folder.dir.fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != lst.st_ino ||
        again.st_dev != lst.st_dev)
      return CloseFailing(h, Refuse(kAccessDenied, "a symbolic link replaced while it was opened"));
    if (!MayFollow(lst, st)) return CloseFailing(h, Refuse(kAccessDenied, "a symbolic link owned by another account"));
  }
  if (!S_ISREG(st.st_mode)) return CloseFailing(h, Refuse(kAccessDenied, "not a regular file"));
  if (IsOthersHardLink(st)) return CloseFailing(h, Refuse(kAccessDenied, kOthersHardLink));
  *info = InfoFromStat(st);
  *fd = h;
  return kNoError;
}

}  // namespace

DosError OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (DosError err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  return OpenInFolderForReading(p.folder, "", fd, info, host_path);
}

DosError TryOpenForReading(std::string_view dos_path, PathStyle style) {
  int fd = -1;
  FileInfo info;
  std::string host_path;
  DosError err = OpenForReading(dos_path, &fd, &info, &host_path, style);
  if (err == kNoError) os.close(fd);
  return err;
}

DosError OpenInFolderForReading(const Folder& folder, std::string_view name, int* fd, FileInfo* info,
                           std::string* host_path) {
  const std::string wanted = folder.prefix + std::string(name);
  *host_path = folder.path + wanted;
  if (folder.error != kNoError) return folder.error;
  if (wanted.empty()) return Refuse(kFileNotFound, "a folder, not a file");
  bool exists = false;
  struct stat lst;
  std::string found;
  DosError err = LocateInFolder(folder, wanted, &found, &exists, &lst);
  *host_path = folder.path + found;
  if (err != kNoError) return err;
  if (!exists) return RefuseAs(kFileNotFound, ENOENT);
  return OpenFound(folder, found, lst, fd, info);
}

DosError ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists, PathStyle style) {
  *exists = false;
  OpenedPath p;
  DosError err = OpenFolder(dos_path, &p.folder, style);
  if (err == kPathNotFound) return kNoError;  // nothing there: nothing to protect
  if (err != kNoError) return err;
  struct stat st;
  std::string found;
  err = LocateInFolder(p.folder, p.folder.prefix, &found, exists, &st);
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

DosError ReservePath(std::string_view path, PathStyle style, std::string as) {
  OpenedPath p;
  DosError err = OpenFolder(path, &p.folder, style);
  if (err == kPathNotFound) return kNoError;  // no folder: no output can be made there either
  if (err != kNoError) return err;
  if (p.folder.prefix.empty()) return kNoError;
  bool exists = false;
  struct stat st;
  std::string found;
  err = LocateInFolder(p.folder, p.folder.prefix, &found, &exists, &st);
  if (err != kNoError && err != kFileNotFound) return err;
  ReserveName(p.folder.dir.dev, p.folder.dir.ino, found, std::move(as));
  return kNoError;
}

}  // namespace host
