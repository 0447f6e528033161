#include "updater/profile_file.h"

#include <string>

#include "common/io_error.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

bool ProfileSizeOnDisk(const Settings& s, std::string_view id, uint32_t* size) {
  if (!host::IsPlainFileName(id)) return false;
  std::string name = s.PROFDIR;
  name.append(id);
  name += ".PRF";
  host::FoundEntry entry;
  int err = host::FindFirst(name, &entry);
  if (err == host::kFileNotFound) return false;
  // A profile that could not be looked for is not taken for a missing one:
  // that would clear the user's flag and still end in success.
  CheckResult(err, host::HostPathFor(name));
  *size = entry.size;
  return true;
}
