// SPDX-License-Identifier: MIT
#include "host/folder_names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "host/dos_errors.h"
#include "host/os_calls.h"
#include "host/temp_names.h"
#include "host/whole_files.h"

namespace host {

// Works on single names in folders already held open: looks at one, opens one, and puts a file
// under a name by first making it under a staged name. Names are looked up relative to the
// folder's descriptor, so a folder renamed during the run is still the right one. Out-parameters
// are filled only on success.
DosError StatName(int dir_fd, const std::string& name, FileInfo* info) {
  struct stat st;
  if (os.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DosErrorFromErrno(errno);
  *info = InfoFromStat(st);
  return kNoError;
}

DosError OpenName(int dir_fd, const std::string& name, int* fd) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  int h = Retried([&] { return os.openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0); });
  if (h < 0) return errno == ELOOP ? Refuse(kAccessDenied, "a symbolic link") : DosErrorFromErrno(errno);
  *fd = h;
  return kNoError;
}

DosError LinkOver(int dir_fd, const std::string& from, const std::string& to) {
  const std::string staged = TempNameFor(to);
  os.unlinkat(dir_fd, staged.c_str(), 0);  // one a killed run left
  // A link cannot replace an existing name, so it is made beside `to` and swapped in by the
  // rename.
  if (os.linkat(dir_fd, from.c_str(), dir_fd, staged.c_str(), 0) != 0)
    return DosErrorFromErrno(errno, Direction::kWriting);
  if (os.renameat(dir_fd, staged.c_str(), dir_fd, to.c_str()) != 0) {
    // Taken before the unlink, which may overwrite errno.
    DosError err = DosErrorFromErrno(errno, Direction::kWriting);
    os.unlinkat(dir_fd, staged.c_str(), 0);
    return err;
  }
  // Where `to` was a link of the same file already, the rename did nothing
  // and the staged name is still there: it goes.
  struct stat st, at_to;
  if (os.fstatat(dir_fd, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      os.fstatat(dir_fd, to.c_str(), &at_to, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == at_to.st_dev &&
      st.st_ino == at_to.st_ino)
    os.unlinkat(dir_fd, staged.c_str(), 0);
  return kNoError;
}

DosError RenameOver(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (os.renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

DosError CopyToNewName(int from, int dir_fd, const std::string& staged, unsigned mode, int* fd) {
  os.unlinkat(dir_fd, staged.c_str(), 0);  // one a killed run left
  int h = Retried([&] {
    // Mode 0644 creates the file as 0600 and 0444 as 0400; even then this descriptor can write.
    return os.openat(dir_fd, staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode & 0600));
  });
  if (h < 0) return DosErrorFromErrno(errno);
  constexpr size_t kBlock = 1 << 20;
  auto buf = std::make_unique_for_overwrite<char[]>(kBlock);
  DosError err = SeekHandle(from, 0);
  // `got` starts at 1 only to enter the loop; a read of 0 bytes ends it.
  for (size_t got = 1; err == kNoError && got > 0;) {
    err = ReadHandle(from, buf.get(), kBlock, &got);
    if (err == kNoError && got > 0) err = WriteHandle(h, buf.get(), got);
  }
  // Flushed while the file has only its staged name, so a later rename does not put unwritten data
  // under the final one.
  if (err == kNoError) err = SyncHandle(h);
  if (err != kNoError) {
    os.close(h);
    os.unlinkat(dir_fd, staged.c_str(), 0);
    return err;
  }
  *fd = h;
  return kNoError;
}

DosError SetHandleOwner(int fd, uid_t owner, gid_t group) {
  if (os.fchown(fd, owner, group) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

DosError KeepToGroup(int fd, gid_t group) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_gid == group || (st.st_mode & 070) == 0) return kNoError;
  if (os.fchown(fd, static_cast<uid_t>(-1), group) == 0) return kNoError;
  // Clears the group bits alone: 0640 becomes 0600, 0664 becomes 0604.
  if (os.fchmod(fd, st.st_mode & 07707) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace host
