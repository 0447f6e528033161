// SPDX-License-Identifier: MIT
#include "updater/install_copy.h"

#include <algorithm>
#include <csignal>

#include "common/error_report.h"
#include "common/run_files.h"
#include "common/user_records.h"
#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/folder_names.h"
#include "host/process.h"
#include "host/whole_files.h"
#include "updater/backup_rotation.h"
#include "updater/user_file_life.h"

namespace {

// A name the install gives a file of its own for a moment (the backup's
// staged link, a copy brought across file systems): removed at any ending
// that comes while it is there, as long as it is still that file.
struct StagedName {
  int dir_fd = -1;
  char name[host::kLongestName + 1] = {};
  dev_t dev = 0;
  ino_t ino = 0;
  volatile sig_atomic_t there = 0;
};
StagedName g_staged[2];

void RemoveStagedNames() {
  for (StagedName& s : g_staged)
    if (s.there) (void)host::RemoveFileIfSame(s.dir_fd, s.name, s.dev, s.ino);  // at an ending: nothing more to say
}

void NoteStaged(StagedName& s, int dir_fd, const std::string& name, const host::FileInfo& file) {
  host::AddUndo(RemoveStagedNames);
  s.there = 0;
  s.dir_fd = dir_fd;
  name.copy(s.name, host::kLongestName);
  s.name[std::min(name.size(), host::kLongestName)] = '\0';
  s.dev = file.dev;
  s.ino = file.ino;
  s.there = 1;
}

bool SameAsRead(const host::FileInfo& now, const host::FileInfo& read) {
  return now.dev == read.dev && now.ino == read.ino && now.size == read.size && now.mtime_ns == read.mtime_ns;
}

}  // namespace

void xInstallCopy(const RecordFile& user_file, const host::Folder& folder, const host::WholeOutput& copy,
                 unsigned original_mode, bool verbose, unsigned backups) {
  const std::string& user_path = user_file.file.path;
  const std::string user_name = host::SplitHostPath(user_path).name;
  const int dir = folder.dir.fd;
  // The user file must be what the run read: a user who signed up meanwhile
  // would be lost.
  host::FileInfo now;
  const int looked = host::StatName(dir, user_name, &now);
  if (looked != host::kFileNotFound) xCheckResult(looked, user_path);
  if (looked == host::kFileNotFound || !SameAsRead(now, user_file.file.info)) {
    KeepWholeOutputs();
    xErrorHalt("uprank: " + user_path + " changed during the run; nothing installed", kTryAgainStatus);
  }
  if (copy.direct) xCheckRefusal(host::kAccessDenied, copy.path, "not a file to install");
  // The copy, checked to be the one this run wrote.
  int fd = -1;
  xCheckResult(host::OpenName(copy.dir_fd, copy.name, &fd), copy.path);
  host::FileInfo c;
  xCheckResult(host::HandleInfo(fd, &c), copy.path);
  if (c.dev != copy.new_info.dev || c.ino != copy.new_info.ino)
    xCheckRefusal(host::kAccessDenied, copy.path, "not the copy this run wrote");
  NoteCopyMade();
  // On another file system the copy is first copied beside the user file.
  host::FileInfo user_dir, copy_dir;
  xCheckResult(host::HandleInfo(dir, &user_dir), folder.path);
  xCheckResult(host::HandleInfo(copy.dir_fd, &copy_dir), copy.path);
  int from_dir = copy.dir_fd;
  std::string from_name = copy.name;
  host::FileInfo moving = c;  // the file that takes the user file's name
  if (copy_dir.dev != user_dir.dev) {
    const std::string staged = host::TempNameFor(user_name);
    int staged_fd = -1;
    xCheckResult(host::CopyToNewName(fd, dir, staged, original_mode, &staged_fd), folder.path + staged);
    host::FileInfo staged_info;
    xCheckResult(host::HandleInfo(staged_fd, &staged_info), folder.path + staged);
    NoteStaged(g_staged[1], dir, staged, staged_info);
    moving = staged_info;
    (void)host::CloseHandle(fd);  // only read: its close loses nothing
    fd = staged_fd;
    from_dir = dir;
    from_name = staged;
  }
  // The original's owner and group where this account may set them, then its
  // permission bits (after the owner, which would clear them): never a
  // set-id or sticky bit, which a data file has no use for.
  const host::FileInfo& read = user_file.file.info;
  (void)host::SetHandleOwner(fd, read.owner, read.group);  // where it may: else the copy stays ours
  xCheckResult(host::SetHandleMode(fd, original_mode & 0777), copy.path);
  xCheckResult(host::SyncHandle(fd), copy.path);
  xCheckResult(host::CloseHandle(fd), copy.path);
  const std::string backup = BackupName(user_name);
  xRotateBackups(dir, folder.path, backup, backups);
  // A signal between the backup's link and its rename leaves no staged name.
  NoteStaged(g_staged[0], dir, host::TempNameFor(backup), user_file.file.info);
  xCheckResult(host::LinkOver(dir, user_name, backup), folder.path + backup);
  g_staged[0].there = 0;
  // A signal at the rename finds the copy under the user file's name or not:
  // installed, or not, as the rename went.
  NoteInstalling(moving, user_name);
  xCheckResult(host::RenameOver(from_dir, from_name, dir, user_name), user_path);
  NoteInstalled();
  g_staged[1].there = 0;
  // The old user file is the backup now: its mode back at once (a kill
  // before this has the next run put it back, from the record).
  PutUserFileModeBack();
  // Installed: the log's block is the new user file's now, whatever follows.
  KeepLogBlock();
  const int synced = host::SyncHandle(dir);
  if (synced == host::kNoError && from_dir != dir) (void)host::SyncHandle(from_dir);  // only the staged name went there
  if (synced != host::kNoError) {
    xWriteErrOut("uprank: installed " + copy.path + " as " + user_path + ", but " + folder.path +
                " could not be flushed to disk; the install may not survive a power cut\r\n");
    xCheckResult(synced, folder.path);
  }
  if (from_dir != copy.dir_fd) {
    // Copied across file systems: the copy is installed, its first file goes
    // (a failure there changes nothing of the install).
    if (host::RemoveFileIfSame(copy.dir_fd, copy.name.c_str(), copy.new_info.dev, copy.new_info.ino) == host::kNoError)
      (void)host::SyncHandle(copy.dir_fd);
  }
  if (const uint64_t rest = read.size % kUserRecordSize; rest != 0)
    xWriteErrOut("uprank: " + user_path + " ended in a partial record of " + std::to_string(rest) +
                " bytes, which the installed copy does not have; it is kept in " + folder.path + backup + "\r\n");
  if (verbose)
    xWriteErrOut("uprank: installed " + copy.path + " as " + user_path + "; the previous one is " + folder.path +
                backup + "\r\n");
}
