#include "updater/profile_file.h"

#include <string>

#include "common/io_error.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

namespace {

// The profile folder of the run, resolved at its first use.
struct ProfileFolder {
  std::string dos_dir;
  host::Folder folder;
  bool open = false;
};
ProfileFolder g_profiles;

const host::Folder& FolderOf(const Settings& s) {
  if (!g_profiles.open || g_profiles.dos_dir != s.PROFDIR) {
    g_profiles.dos_dir = s.PROFDIR;
    host::OpenFolder(s.PROFDIR, &g_profiles.folder);
    g_profiles.open = true;
  }
  return g_profiles.folder;
}

}  // namespace

bool ProfileSizeOnDisk(const Settings& s, std::string_view id, uint32_t* size) {
  if (!host::IsPlainFileName(id)) return false;
  std::string name(id);
  name += ".PRF";
  host::FoundEntry entry;
  const host::Folder& folder = FolderOf(s);
  int err = host::FindInFolder(folder, name, &entry);
  if (err == host::kFileNotFound) return false;
  // A profile that could not be looked for is not taken for a missing one:
  // that would clear the user's flag and still end in success.
  CheckResult(err, folder.path + name);
  *size = entry.size;
  return true;
}
