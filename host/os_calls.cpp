// SPDX-License-Identifier: MIT
// The real system calls behind the seam, and nothing else.
#include "host/os_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <stdio.h>
#include <unistd.h>

namespace host {
namespace {

int RealFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

int RealLocaltime(struct tm* out) {
  time_t now = ::time(nullptr);
  return ::localtime_r(&now, out) ? 0 : -1;
}

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealOpenat(int dir_fd, const char* name, int flags, mode_t mode) { return ::openat(dir_fd, name, flags, mode); }
int RealLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

const OsCalls kReal = {
    .open = RealOpen,
    .openat = RealOpenat,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .fstatat = ::fstatat,
    .fchmod = ::fchmod,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .flock = ::flock,
    .fcntl = RealFcntl,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .linkat = ::linkat,
    .renameat = ::renameat,
    .fchown = ::fchown,
    .faccessat = ::faccessat,
    .lock = RealLock,
    .opendir = ::opendir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .readlink = ::readlink,
    .localtime = RealLocaltime,
    .pread = ::pread,
    .fstatfs = ::fstatfs,
    .sync_file_range = ::sync_file_range,
    .fgetxattr = ::fgetxattr,
    .pthread_create = ::pthread_create,
};

}  // namespace

OsCalls os = kReal;

const OsCalls& RealOsCalls() { return kReal; }

}  // namespace host
