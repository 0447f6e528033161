// SPDX-License-Identifier: MIT
#include "host/handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {

FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.dev = st.st_dev;
  info.ino = st.st_ino;
  info.mode = st.st_mode & 07777;
  info.regular = S_ISREG(st.st_mode);
  info.size = info.regular ? static_cast<uint64_t>(st.st_size) : 0;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = st.st_nlink;
  info.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return info;
}

DosError ReadHandle(int fd, void* buf, size_t n, size_t* got) {
  ssize_t r = Retried([&] { return os.read(fd, buf, n); });
  if (r < 0) return DosErrorFromErrno(errno, Direction::kReading);
  *got = static_cast<size_t>(r);
  return kNoError;
}

DosError ReadHandleAt(int fd, void* buf, size_t n, uint64_t position, size_t* got) {
  ssize_t r = Retried([&] { return os.pread(fd, buf, n, static_cast<off_t>(position)); });
  if (r < 0) return DosErrorFromErrno(errno, Direction::kReading);
  *got = static_cast<size_t>(r);
  return kNoError;
}

DosError ReopenHandle(int fd, int access, int* copy) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const int h = Retried([&] { return os.open(proc.c_str(), access | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0); });
  if (h < 0) return DosErrorFromErrno(errno, Direction::kReading);
  *copy = h;
  return kNoError;
}

DosError WriteHandle(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = Retried([&] { return os.write(fd, p, n); });
    if (r < 0) return DosErrorFromErrno(errno, Direction::kWriting);
    if (r == 0) return Refuse(kDiskFull, "no room for more bytes");
    p += r;
    n -= static_cast<size_t>(r);
  }
  return kNoError;
}

void StartWritingToDisk(int fd) {
  const int reason = errno;  // nothing to tell: a later flush tells what failed
  os.sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  errno = reason;
}

DosError SeekHandle(int fd, uint64_t position) {
  if (os.lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kNoError;
}

DosError TruncateHandle(int fd, uint64_t size) {
  if (Retried([&] { return os.ftruncate(fd, static_cast<off_t>(size)); }) != 0)
    return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

DosError SyncHandle(int fd) {
  if (Retried([&] { return os.fsync(fd); }) != 0) {
    // A device or pipe has nothing to flush.
    if (errno == EINVAL || errno == EROFS) return kNoError;
    return DosErrorFromErrno(errno, Direction::kWriting);
  }
  return kNoError;
}

DosError CloseHandle(int fd) {
  // After EINTR the descriptor is released all the same (Linux): not a failure.
  if (os.close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

DosError HandleInfo(int fd, FileInfo* info) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  *info = InfoFromStat(st);
  return kNoError;
}

namespace {

bool g_locks_optional = false;

DosError NoLocks() { return g_locks_optional ? kNoError : Refuse(kAccessDenied, "no locks on this file system"); }

// An open file description lock; a write lock needs a descriptor open for
// writing, so a read-only one is opened again for it (kept open: the lock
// lives as long as that open file).
DosError OfdLock(int fd) {
  int target = fd;
  int flags = os.fcntl(fd, F_GETFL, 0);
  if (flags < 0) return DosErrorFromErrno(errno);
  if ((flags & O_ACCMODE) == O_RDONLY && ReopenHandle(fd, O_RDWR, &target) != kNoError) return NoLocks();
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int r = Retried([&] { return os.lock(target, F_OFD_SETLK, &lock); });
  const int e = errno;
  if (r == 0) return kNoError;
  if (target != fd) os.close(target);
  if (e == EAGAIN || e == EACCES) return Refuse(kAccessDenied, kLockedByAnother);
  if (e == EINVAL || e == EOPNOTSUPP || e == ENOLCK || e == EBADF) return NoLocks();
  return DosErrorFromErrno(e);
}

}  // namespace

void MakeLocksOptional() { g_locks_optional = true; }

namespace {

// Whether a line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 3587 fd:01:49301
// 0 EOF") is a lock held (not one waited for) on the file `dev`, `ino`.
bool HeldOn(std::string_view line, dev_t dev, ino_t ino) {
  size_t at = 0;
  auto token = [&]() {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return line.substr(start, at - start);
  };
  token();  // the lock's number
  std::string_view kind = token();
  if (kind == "->") return false;  // a process waiting for it
  token();  // ADVISORY
  token();  // READ or WRITE
  token();  // the holder's process
  const std::string_view file = token();  // MAJOR:MINOR:INODE, the device numbers in hex
  char want[64];
  const int n = std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(dev), minor(dev),
                              static_cast<unsigned long long>(ino));
  return n > 0 && file == std::string_view(want, static_cast<size_t>(n));
}

}  // namespace

DosError ProbeLock(int fd) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  // The kernel's list of every lock held: asked without taking one, so an
  // inspection never holds off a real run, not even for an instant. Where
  // there is no such list, nothing can be told.
  const int h = Retried([] { return os.open("/proc/locks", O_RDONLY | O_CLOEXEC, 0); });
  if (h < 0) return kNoError;
  char buf[8192];
  std::string line;
  bool held = false;
  for (size_t got = 0; !held;) {
    if (ReadHandle(h, buf, sizeof buf, &got) != kNoError || got == 0) break;
    for (size_t i = 0; i < got && !held; ++i) {
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      held = HeldOn(line, st.st_dev, st.st_ino);
      line.clear();
    }
  }
  os.close(h);
  return held ? Refuse(kAccessDenied, kLockedByAnother) : kNoError;
}

DosError LockHandle(int fd) {
  if (Retried([&] { return os.flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return Refuse(kAccessDenied, kLockedByAnother);
    if (errno == ENOLCK || errno == EOPNOTSUPP) return OfdLock(fd);
    return DosErrorFromErrno(errno);
  }
  return kNoError;
}

DosError DuplicateHandle(int fd, int* copy) {
  int h = os.fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (h < 0) return DosErrorFromErrno(errno);
  *copy = h;
  return kNoError;
}

DosError SetHandleMode(int fd, unsigned mode) {
  if (os.fchmod(fd, static_cast<mode_t>(mode)) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace host
