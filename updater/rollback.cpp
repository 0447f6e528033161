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
BytesDigest DigestOf(const RecordFile& f) {
  BytesDigest d;
  std::vector<unsigned char> buffer(kUserRecordSize * 4096);
  uint64_t at = 0;
  for (;;) {
    size_t got = 0;
    CheckResult(host::ReadHandleAt(f.file.handle, buffer.data(), buffer.size(), at, &got), f.file.path);
    if (got == 0) break;
    for (size_t i = 0; i < got; i += kUserRecordSize)
      AddToDigest(d, buffer.data() + i, std::min<size_t>(kUserRecordSize, got - i));
    at += got;
  }
  return d;
}

[[noreturn]] void NothingRolledBack(const std::string& why) {
  ErrorHalt("uprank: " + why + "; nothing rolled back", kTryAgainStatus);
}

}  // namespace

void RollBackInstall(const Settings& s, unsigned wait_seconds) {
  host::Folder folder;
  host::OpenFolder(s.UDDIR, &folder);
  RecordFile user_file;
  OpenInputRecordsIn(user_file, folder, kUserFileName, s.user_file, kUserRecordSize, "the same file as the user file");
  const std::string& user_path = user_file.file.path;
  LockBoard(user_file, folder, s.UDOUTPUT, wait_seconds);
  LockUserFile(user_file, folder, user_path);
  std::string recorded;
  host::FileInfo record;
  const int read = ReadInstallRecord(folder, &recorded, &record);
  if (read == host::kFileNotFound)
    NothingRolledBack(folder.path + kInstallRecordName + " is not there: no --install of this account's is on record");
  if (read == host::kAccessDenied)
    NothingRolledBack(folder.path + kInstallRecordName + " is not a record this account wrote");
  CheckResult(read, folder.path + kInstallRecordName);
  const std::string user_name = host::SplitHostPath(user_path).name, backup = BackupName(user_name);
  host::FileInfo kept;
  const int there = host::StatName(folder.dir.fd, backup, &kept);
  if (there == host::kFileNotFound) NotFoundHalt(backup, folder.path + backup, "No such file or directory");
  CheckResult(there, folder.path + backup);
  if (!kept.regular) CheckRefusal(host::kAccessDenied, folder.path + backup, "not a regular file");
  // Nobody writes it while it is compared and replaced.
  ProtectUserFile(user_file, folder, user_path, nullptr, "");
  if (DigestText(DigestOf(user_file)) != recorded)
    NothingRolledBack(user_path + " is not the copy --install put there (it changed since)");
  CheckResult(host::RenameOver(folder.dir.fd, backup, folder.dir.fd, user_name), user_path);
  // The record told of the copy that is gone now: no second rollback.
  host::RemoveFileIfSame(folder.dir.fd, kInstallRecordName, record.dev, record.ino);
  CheckResult(host::SyncHandle(folder.dir.fd), folder.path);
  WriteErrOut("uprank: put " + folder.path + backup + " back as " + user_path +
              " (the copy --install had put there is gone)\r\n");
  host::Terminate(0);
}
