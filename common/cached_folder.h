// SPDX-License-Identifier: MIT
// A folder of the configuration resolved at its first use and kept for the
// run, for the many files a run looks up or writes there.
#pragma once

#include <string>
#include <string_view>

#include "host/files.h"

struct CachedFolder {
  std::string dos_dir;
  host::Folder folder;
  bool open = false;
};

host::Folder& FolderFor(CachedFolder& cache, std::string_view dos_dir);
