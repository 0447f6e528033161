// SPDX-License-Identifier: MIT
#include "updater/board_lock.h"

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/lock_files.h"

namespace {

constexpr const char* kNoRoom =
    "neither its folder nor the copy's folder can hold the lock file uprank.lock (a lock on the user file itself "
    "any account that may read it could hold)";

using LockStep = int (*)(const host::DirectoryHandle&, bool*);

// One try at the board's lock (or its probe): the user file's folder, else
// the copy's. `*no_room` where neither can hold the lock file.
int TryBoard(LockStep step, const host::Folder& folder, std::string_view copy_dos_path, bool* no_room) {
  if (int err = step(folder.dir, no_room); err != host::kNoError || !*no_room) return err;
  host::Folder copy;
  // A copy's folder that is not there can hold nothing either.
  if (host::OpenFolder(copy_dos_path, &copy) != host::kNoError) {
    host::CloseFolder(&copy);
    return host::kNoError;
  }
  int err = step(copy.dir, no_room);
  // The user file's folder is guarded by the copy's lock from now on.
  if (err == host::kNoError && !*no_room && step == host::LockFolderFile) host::NoteFolderGuarded(folder.dir);
  host::CloseFolder(&copy);
  if (err != host::kNoError) *no_room = false;
  return err;
}

bool HeldByAnother(int err) { return err == host::kAccessDenied && host::LastFailureReason() == host::kLockedByAnother; }

// Tries until the lock is free or `wait_seconds` have passed; a lock another
// run kept all that time skips the night.
void TakeBoard(LockStep step, const RecordFile& user_file, const host::Folder& folder, std::string_view copy_dos_path,
               unsigned wait_seconds) {
  const uint64_t until = host::SteadyMilliseconds() + uint64_t{wait_seconds} * 1000;
  bool no_room = false;
  int err = TryBoard(step, folder, copy_dos_path, &no_room);
  while (wait_seconds > 0 && HeldByAnother(err) && host::SteadyMilliseconds() < until) {
    host::PauseMilliseconds(100);
    err = TryBoard(step, folder, copy_dos_path, &no_room);
  }
  if (wait_seconds > 0 && HeldByAnother(err))
    ErrorHalt("uprank: the night's run skipped: " + user_file.file.path + " still locked by another run after " +
                  std::to_string(wait_seconds) + (wait_seconds == 1 ? " second" : " seconds"),
              kLockWaitStatus);
  if (no_room) CheckRefusal(host::kAccessDenied, user_file.file.path, kNoRoom);
  CheckResult(err, user_file.file.path);
}

}  // namespace

void LockBoard(const RecordFile& user_file, const host::Folder& folder, std::string_view copy_dos_path,
               unsigned wait_seconds) {
  TakeBoard(host::LockFolderFile, user_file, folder, copy_dos_path, wait_seconds);
}

void ProbeBoard(const RecordFile& user_file, const host::Folder& folder, std::string_view copy_dos_path,
                unsigned wait_seconds) {
  TakeBoard(host::ProbeFolderLockFile, user_file, folder, copy_dos_path, wait_seconds);
}

bool BoardHeldByAnother(const host::Folder& folder, std::string_view copy_dos_path) {
  bool no_room = false;
  return TryBoard(host::ProbeFolderLockFile, folder, copy_dos_path, &no_room) != host::kNoError;
}
