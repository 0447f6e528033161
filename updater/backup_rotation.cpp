// SPDX-License-Identifier: MIT
#include "updater/backup_rotation.h"

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/folder_names.h"

std::string OlderBackupName(std::string_view backup, unsigned age) {
  std::string name(backup);
  if (age == 0) return name;
  name += '.';
  name += static_cast<char>('0' + age / 10 % 10);
  name += static_cast<char>('0' + age % 10);
  return name;
}

// From the oldest kept name down, so that no backup is replaced but the one
// past `keep`; the newest one's name is then free for the install's link
// (until then the night's backup is the older name: never none).
void RotateBackups(int dir_fd, const std::string& folder_path, const std::string& backup, unsigned keep) {
  for (unsigned age = keep - 1; age >= 1 && keep > 1; --age) {
    const std::string from = OlderBackupName(backup, age - 1), to = OlderBackupName(backup, age);
    host::FileInfo info;
    const int there = host::StatName(dir_fd, from, &info);
    if (there == host::kFileNotFound) continue;
    CheckResult(there, folder_path + from);
    if (!info.regular) CheckRefusal(host::kAccessDenied, folder_path + from, "not a regular file");
    // The newest stays under its name too until the install links over it.
    if (age == 1) CheckResult(host::LinkOver(dir_fd, from, to), folder_path + to);
    else CheckResult(host::RenameOver(dir_fd, from, dir_fd, to), folder_path + to);
  }
}
