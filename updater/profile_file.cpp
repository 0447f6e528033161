// SPDX-License-Identifier: MIT
#include "updater/profile_file.h"

#include <string>

#include "common/cached_folder.h"
#include "common/error_report.h"
#include "common/pending_error.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

namespace {
CachedFolder g_profiles;
}  // namespace

bool ProfileSizeOnDisk(const Settings& s, std::string_view id, uint32_t* size) {
  return FindProfile(s, id, size, nullptr);
}

const host::Folder& ProfileFolder(const Settings& s) { return FolderFor(g_profiles, s.PROFDIR); }

bool FindProfile(const Settings& s, std::string_view id, uint32_t* size, std::string* path) {
  if (!host::IsPlainFileName(id)) return false;
  std::string name(id);
  name += ".PRF";
  host::FoundEntry entry;
  const host::Folder& folder = FolderFor(g_profiles, s.PROFDIR);
  int err = host::FindInFolder(folder, name, &entry);
  if (err == host::kFileNotFound) return false;
  // A profile that could not be looked for is not taken for a missing one:
  // that would clear the user's flag and still end in success. The error is
  // left pending: the caller's next check stops the run before anything
  // follows from the answer.
  if (err != host::kNoError) {
    SetIOError(err, folder.path + name, host::LastFailureReason());
    return false;
  }
  *size = entry.size;
  if (path) *path = folder.path + entry.name;
  return true;
}
