// SPDX-License-Identifier: MIT
#include "host/lock_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/dos_errors.h"
#include "host/folders.h"
#include "host/handles.h"
#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {
namespace {

// The folders whose lock this run holds, and the descriptors that hold them
// (open until the process ends). A run guards a few folders at most.
struct HeldLock {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;  // -1: the fallback's lock, held by the caller's descriptor
};
constexpr int kMostLocks = 16;
HeldLock g_held[kMostLocks];
int g_held_count = 0;

void NoteHeld(const DirectoryHandle& dir, int fd) {
  if (g_held_count < kMostLocks) g_held[g_held_count++] = {dir.dev, dir.ino, fd};
}

// Why the file under the lock file's name is not one this account made as
// its lock (nullptr: it is).
const char* Untrusted(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "its lock file uprank.lock is not a regular file";
  if (st.st_uid != os.geteuid())
    return "its lock file uprank.lock belongs to another account: run as that account, or have the file removed "
           "once no run of that account's is going";
  if (st.st_nlink != 1) return "its lock file uprank.lock has several links";
  return nullptr;
}

}  // namespace

const char* LockFileRefusal(const DirectoryHandle& dir, const std::string& name) {
  struct stat st;
  if (os.fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
  if (S_ISLNK(st.st_mode)) return "its lock file uprank.lock is a symbolic link";
  return Untrusted(st);
}

namespace {

int LockOpenError(int e) {
  if (e == ELOOP) return Refuse(kAccessDenied, "its lock file uprank.lock is a symbolic link");
  if (e == ENXIO || e == EISDIR) return Refuse(kAccessDenied, "its lock file uprank.lock is not a regular file");
  return DosErrorFromErrno(e);
}

// The folder cannot hold a new file (and has no lock file this account may
// not open): the lock is taken as before.
bool NoRoomForLockFile(const DirectoryHandle& dir, int e) {
  if (e == EROFS) return true;
  if (e != EACCES && e != EPERM) return false;
  struct stat st;
  return os.fstatat(dir.fd, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// An open of the lock file that failed with `e`, where a lock file is there.
int LockOpenError(const DirectoryHandle& dir, int e) {
  struct stat st;
  if ((e == EACCES || e == EPERM) && os.fstatat(dir.fd, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0)
    if (const char* why = Untrusted(st)) return Refuse(kAccessDenied, why);
  return LockOpenError(e);
}

}  // namespace

bool IsLockFileName(std::string_view name) { return SameIgnoringCase(name, kLockFileName); }

bool HoldsFolderLock(const DirectoryHandle& dir) {
  for (int i = 0; i < g_held_count; ++i)
    if (g_held[i].dev == dir.dev && g_held[i].ino == dir.ino) return true;
  return false;
}

int LockFolderFile(const DirectoryHandle& dir, bool* no_room) {
  *no_room = false;
  if (HoldsFolderLock(dir)) return kNoError;
  const int h = Retried([&] {
    return os.openat(dir.fd, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  });
  if (h < 0) {
    const int e = errno;
    if (!NoRoomForLockFile(dir, e)) return LockOpenError(dir, e);
    *no_room = true;
    return kNoError;
  }
  struct stat st;
  if (os.fstat(h, &st) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  if (const char* why = Untrusted(st)) return CloseFailing(h, Refuse(kAccessDenied, why));
  // Ours: nobody else opens it, whatever a umask or an earlier hand made it.
  if ((st.st_mode & 07777) != 0600 && os.fchmod(h, 0600) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  if (int err = LockHandle(h)) return CloseFailing(h, err);
  NoteHeld(dir, h);
  return kNoError;  // `h` stays open: it holds the lock
}

int LockFolder(const DirectoryHandle& dir, int fallback_fd) {
  bool no_room = false;
  if (int err = LockFolderFile(dir, &no_room)) return err;
  if (!no_room) return kNoError;
  if (int err = LockHandle(fallback_fd)) return err;
  NoteHeld(dir, -1);
  return kNoError;
}

void NoteFolderGuarded(const DirectoryHandle& dir) {
  if (!HoldsFolderLock(dir)) NoteHeld(dir, -1);
}

uint64_t SteadyMilliseconds() {
  struct timespec now {};
  os.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void PauseMilliseconds(unsigned ms) {
  struct timespec wanted {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  struct timespec left {};
  while (os.nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

void ForgetFolderLocks() {
  for (int i = 0; i < g_held_count; ++i)
    if (g_held[i].fd >= 0) os.close(g_held[i].fd);
  g_held_count = 0;
}

int ProbeFolderLockFile(const DirectoryHandle& dir, bool* no_room) {
  *no_room = false;
  if (HoldsFolderLock(dir)) return kNoError;
  const int h = Retried([&] {
    return os.openat(dir.fd, kLockFileName, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  });
  if (h < 0) {
    const int e = errno;
    if (e != ENOENT && !NoRoomForLockFile(dir, e)) return LockOpenError(dir, e);
    // None yet: a run would make one, unless the folder cannot hold it.
    if (e == ENOENT && os.faccessat(dir.fd, ".", W_OK, AT_EACCESS) == 0) return kNoError;
    *no_room = true;
    return kNoError;
  }
  struct stat st;
  int err = os.fstat(h, &st) != 0 ? DosErrorFromErrno(errno) : kNoError;
  if (err == kNoError)
    if (const char* why = Untrusted(st)) err = Refuse(kAccessDenied, why);
  if (err == kNoError) err = ProbeLock(h);
  os.close(h);
  return err;
}

int ProbeFolderLock(const DirectoryHandle& dir, int fallback_fd) {
  bool no_room = false;
  if (int err = ProbeFolderLockFile(dir, &no_room)) return err;
  return no_room ? ProbeLock(fallback_fd) : kNoError;
}

}  // namespace host
