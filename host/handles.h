// SPDX-License-Identifier: MIT
// Operations on open descriptors: read, write, seek, truncate, sync, close,
// lock, duplicate, set the mode, and what is known of an open file. DOS error
// numbers out (kNoError for success); nothing here stops the program.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "host/dos_errors.h"

namespace host {

// What is known of an open file.
struct FileInfo {
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned mode = 0;  // permission bits
  bool regular = false;
  uint64_t size = 0;  // 0 for anything but a regular file
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  int64_t mtime_ns = 0;  // the last change of its data
};
FileInfo InfoFromStat(const struct stat& st);

// Reads up to `n` bytes; `*got` is 0 at the end of the file.
DosError ReadHandle(int fd, void* buf, size_t n, size_t* got);
// Reads up to `n` bytes at `position`, the file position left alone.
DosError ReadHandleAt(int fd, void* buf, size_t n, uint64_t position, size_t* got);
// A new open of the file open as `fd`, with `access` (kReadOnly, or O_RDWR: a
// descriptor open for writing only can be read again); checked against the
// file's permissions as any open.
constexpr int kReadOnly = O_RDONLY;
DosError ReopenHandle(int fd, int access, int* copy);
// Writes all `n` bytes; a write that makes no progress is kDiskFull.
DosError WriteHandle(int fd, const void* buf, size_t n);
DosError SeekHandle(int fd, uint64_t position);
DosError TruncateHandle(int fd, uint64_t size);
// Flushes the file's data to stable storage.
DosError SyncHandle(int fd);
// Starts writing the file's changed data to disk without waiting for it;
// what fails there, SyncHandle tells (nothing to do for a pipe or device).
void StartWritingToDisk(int fd);
DosError CloseHandle(int fd);
DosError HandleInfo(int fd, FileInfo* info);
// An exclusive lock held until the process ends; kAccessDenied when another
// holds it. Where the file system has no flock, an open file description lock
// (F_OFD_SETLK, which NFS carries) is taken instead; where it has neither,
// kAccessDenied ("no locks on this file system") unless locks were made
// optional.
DosError LockHandle(int fd);
// The reason of a refusal because another run holds the lock.
constexpr const char* kLockedByAnother = "locked by another run";
// Whether another holds a lock on the open file now, asked without taking
// one (from the kernel's list of locks): for the inspections, which must not
// hold off a real run even for an instant. kNoError where nothing can be told.
DosError ProbeLock(int fd);
// Without locks the run goes on: one run at a time is then the operator's
// promise (--no-lock).
void MakeLocksOptional();
// A second descriptor of the same open file (it shares the lock).
DosError DuplicateHandle(int fd, int* copy);
// The permission bits of the open file `fd`; safe inside a signal handler.
DosError SetHandleMode(int fd, unsigned mode);

}  // namespace host
