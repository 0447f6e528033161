// SPDX-License-Identifier: MIT
#include "common/cached_folder.h"

// Resolves `dos_dir` at first use or when the name changes; a failed open is kept too.
host::Folder& FolderFor(CachedFolder& cache, std::string_view dos_dir) {
  if (!cache.open || cache.dos_dir != dos_dir) {
    cache.dos_dir.assign(dos_dir);
    host::OpenFolder(dos_dir, &cache.folder);
    cache.open = true;
  }
  return cache.folder;
}
