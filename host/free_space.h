// SPDX-License-Identifier: MIT
// The room left on the file system of a folder, for the dry run's look at
// whether the night's files fit.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace host {

struct FreeSpace {
  dev_t dev = 0;              // the folder's file system
  uint64_t block = 0;         // the size every file's bytes are rounded up to
  uint64_t bytes = 0;         // free for this account (not root's reserve)
  uint64_t files = 0;         // names (inodes) free
  bool files_counted = true;  // false where the file system counts none (0 free there means nothing)
};

// DOS error number out.
int FreeSpaceOf(int dir_fd, FreeSpace* out);

}  // namespace host
