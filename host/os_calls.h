// SPDX-License-Identifier: MIT
// The one seam between the programs and the operating system. Every file,
// directory and clock call goes through the table `os`, so that a test can
// swap an entry (the test build's fault injection makes the Nth call fail).
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace host {

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir_fd, const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*fstatat)(int dir_fd, const char* name, struct stat* st, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*flock)(int fd, int operation);
  int (*fcntl)(int fd, int command, int argument);  // F_GETFL, F_SETFL, F_DUPFD_CLOEXEC
  int (*unlink)(const char* path);
  int (*unlinkat)(int dir_fd, const char* name, int flags);
  int (*linkat)(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name, int flags);
  int (*renameat)(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*faccessat)(int dir_fd, const char* name, int mode, int flags);
  int (*lock)(int fd, int command, struct flock* lock);  // fcntl with a struct flock (F_OFD_SETLK)
  DIR* (*opendir)(const char* path);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  ssize_t (*readlink)(const char* path, char* buf, size_t n);
  int (*localtime)(struct tm* out);  // the host's local date and time now
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t offset);  // leaves the file position alone
  int (*fstatfs)(int fd, struct statfs* st);
  // Starts writing a file's changed pages to disk and returns (SYNC_FILE_RANGE_WRITE).
  int (*sync_file_range)(int fd, off_t offset, off_t bytes, unsigned int flags);
  // Starts a thread (0, or the error number).
  // An extended attribute of an open file (the ACL a file's owner gave it).
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg);
};

// The live table; starts out as the real system calls.
extern OsCalls os;

// The real system calls, for tests that swap an entry and want it back.
const OsCalls& RealOsCalls();

// Calls that a signal can interrupt before they did anything are made again.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) r;
  do r = call();
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace host
