// The one seam between the programs and the operating system. Every file,
// directory and clock call goes through the table `os`; tests swap entries or
// arm a fault plan to make the Nth operation fail with a chosen errno.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace host {

struct OsCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*chmod)(const char* path, mode_t mode);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  ssize_t (*readlink)(const char* path, char* buf, size_t n);
  int (*localtime)(struct tm* out);  // the host's local date and time now
};

// The live table; starts out as the real system calls.
extern OsCalls os;

// The real system calls, for tests that swap an entry and want it back.
const OsCalls& RealOsCalls();

// A planned failure: operation number `fail_at` (counted from 1 over every
// call through the seam that touches a file or directory; the clock and
// standard input, output and error are not counted) fails with `error`. With
// `writes_only` only write calls are counted; with `sticky` every counted call
// from then on fails too.
struct FaultPlan {
  long long fail_at = 0;  // 0: no fault planned
  int error = 0;
  bool writes_only = false;
  bool sticky = false;
};

void ArmFault(const FaultPlan& plan);
// Number of counted operations so far (a test runs once without a fault to
// learn how many operations a run makes).
long long CountedOperations();

}  // namespace host
