// SPDX-License-Identifier: MIT
#include "host/free_space.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {

// Asks the held descriptor for its device and its file system's counts, filling `out` only once
// both calls succeed.
int FreeSpaceOf(int dir_fd, FreeSpace* out) {
  struct stat st;
  struct statfs fs;
  if (os.fstat(dir_fd, &st) != 0 || os.fstatfs(dir_fd, &fs) != 0) return DosErrorFromErrno(errno);
  out->dev = st.st_dev;
  out->block = fs.f_bsize > 0 ? static_cast<uint64_t>(fs.f_bsize) : 512;
  // Free blocks count in fragments, `f_bsize` standing in where no fragment size is given: 1000
  // free of 4096 make 4096000 bytes.
  out->bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize > 0 ? fs.f_frsize : fs.f_bsize);
  out->files = static_cast<uint64_t>(fs.f_ffree);
  out->files_counted = fs.f_files != 0;
  return kNoError;
}

}  // namespace host
