// SPDX-License-Identifier: MIT
#include "common/cached_folder.h"

host::Folder& FolderFor(CachedFolder& cache, std::string_view dos_dir) {
  if (!cache.open || cache.dos_dir != dos_dir) {
    cache.dos_dir.assign(dos_dir);
    (void)host::OpenFolder(dos_dir, &cache.folder);  // a failure stays in the folder: every use of it answers with it
    cache.open = true;
  }
  return cache.folder;
}
