// SPDX-License-Identifier: MIT
#include "updater/rollback.h"

#include <algorithm>
#include <vector>

#include "common/error_report.h"
#include "common/record_file.h"
#include "common/run_files.h"
#include "common/user_records.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/folder_names.h"
#include "host/process.h"
#include "updater/board_lock.h"
#include "updater/install_copy.h"
#include "updater/install_record.h"
#include "updater/user_file_guard.h"

namespace {

// The open user file's digest, record by record as the run made it.
BytesDigest xDigestOf(const RecordFile& f) {
  BytesDigest d;
  std::vector<unsigned char> buffer(kUserRecordSize * 4096);
  uint64_t at = 0;
  for (;;) {
    size_t got = 0;
    xCheckResult(host::ReadHandleAt(f.file.handle, buffer.data(), buffer.size(), at, &got), f.file.path);
    if (got == 0) break;
    for (size_t i = 0; i < got; i += kUserRecordSize)
      AddToDigest(d, buffer.data() + i, std::min<size_t>(kUserRecordSize, got - i));
    at += got;
  }
  return d;
}

[[noreturn]] void xNothingRolledBack(const std::string& why) {
  xErrorHalt("uprank: " + why + "; nothing rolled back", kTryAgainStatus);
}

}  // namespace

void xRollBackInstall(const Settings& s, unsigned wait_seconds) {
  host::Folder folder;
  (void)host::OpenFolder(s.UDDIR, &folder);  // a failure stays in the folder: every use of it answers with it
  RecordFile user_file;
  xOpenInputRecordsIn(user_file, folder, kUserFileName, s.user_file, kUserRecordSize, "the same file as the user file");
  const std::string& user_path = user_file.file.path;
  xLockBoard(user_file, folder, s.UDOUTPUT, wait_seconds);
  xLockUserFile(user_file, folder);
  std::string recorded;
  host::FileInfo record;
  const int read = ReadInstallRecord(folder, &recorded, &record);
  if (read == host::kFileNotFound)
    xNothingRolledBack(folder.path + kInstallRecordName + " is not there: no --install of this account's is on record");
  if (read == host::kAccessDenied)
    xNothingRolledBack(folder.path + kInstallRecordName + " is not a record this account wrote");
  xCheckResult(read, folder.path + kInstallRecordName);
  const std::string user_name = host::SplitHostPath(user_path).name, backup = BackupName(user_name);
  host::FileInfo kept;
  const int there = host::StatName(folder.dir.fd, backup, &kept);
  if (there == host::kFileNotFound) xNotFoundHalt(backup, folder.path + backup, "No such file or directory");
  xCheckResult(there, folder.path + backup);
  if (!kept.regular) xCheckRefusal(host::kAccessDenied, folder.path + backup, "not a regular file");
  // Nobody writes it while it is compared and replaced.
  xProtectUserFile(user_file, folder, nullptr, "");
  if (DigestText(xDigestOf(user_file)) != recorded)
    xNothingRolledBack(user_path + " is not the copy --install put there (it changed since)");
  xCheckResult(host::RenameOver(folder.dir.fd, backup, folder.dir.fd, user_name), user_path);
  // The record told of the copy that is gone now: no second rollback.
  // A record left names a copy that is no longer there: the next rollback finds it changed.
  (void)host::RemoveFileIfSame(folder.dir.fd, kInstallRecordName, record.dev, record.ino);
  xCheckResult(host::SyncHandle(folder.dir.fd), folder.path);
  xWriteErrOut("uprank: put " + folder.path + backup + " back as " + user_path +
              " (the copy --install had put there is gone)\r\n");
  host::xTerminate(0);
}
