// SPDX-License-Identifier: MIT
#include "updater/user_file_guard.h"

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/identity.h"
#include "updater/backup_name.h"
#include "updater/change_log.h"

namespace {

// What the run learned of the user file when it took it.
struct Found {
  unsigned original = 0;
  RestoreRecord log_cut;  // an interrupted run's log size, to cut back to
  std::string unread;     // why a record under the name could not be read (empty: none or read)
};
Found g_found;

void xSay(const std::string& line) { xWriteErrOut(line + "\r\n"); }

// The run goes on with the user file's mode as it is, and says why.
void xKeepWriteBits(std::string_view path, const std::string& why) {
  xSay("The write permission of " + std::string(path) + " stays as it is during the run: " + why + ".");
}

std::string RecordPath(const host::Folder& folder) { return folder.path + kRestoreRecordName; }

// Whether the running account may change the mode of the user file: its
// owner, or root for a file whose owner owns its folder (root never lends its
// power to a file another account planted there).
bool MayChangeMode(const host::FileInfo& info, const host::Folder& folder, std::string* why) {
  if (!info.regular) {
    *why = "not a regular file";
    return false;
  }
  const uid_t me = host::EffectiveUid();
  if (info.owner == me || (me == 0 && info.owner == folder.dir.owner)) return true;
  *why = me == 0 ? "its owner does not own its folder" : "not owned by this account";
  return false;
}

// Why a file under the record's name is not one this program wrote as this
// account (empty: it could be).
std::string Untrusted(const host::FileInfo& info) {
  if (!info.regular) return "not a regular file";
  if (info.links != 1) return "a file of several links";
  if (info.owner != host::EffectiveUid()) return "owned by another account";
  if (info.mode & 022) return "writable by others";
  return "";
}

// What a record that does not name the user file says of its backup.
enum class BackupState { kNotNamed, kRestored, kAlreadyBack };

// A run killed just after its install's rename leaves the old user file,
// now the backup, without its write bits: the record names it, and its mode
// is put back as the user file's would be. A backup that has the recorded
// mode is what a finished install leaves when its record's removal did not
// reach the disk.
BackupState xRecoverBackupMode(const host::Folder& folder, const std::string& user_path, const RestoreRecord& r) {
  const std::string backup = BackupName(host::SplitHostPath(user_path).name);
  int fd = -1;
  host::FileInfo info;
  std::string shown;
  if (host::OpenInFolderForReading(folder, backup, &fd, &info, &shown) != host::kNoError) return BackupState::kNotNamed;
  const bool named = info.dev == r.dev && info.ino == r.ino;
  std::string cannot;
  const bool back = named && info.mode == r.mode;
  const bool ours = named && info.mode == (r.mode & ~0222u) && info.mode != r.mode &&
                    MayChangeMode(info, folder, &cannot) && host::SetHandleMode(fd, r.mode) == host::kNoError;
  (void)host::CloseHandle(fd);  // only read: its close loses nothing
  if (ours) xSay("Restored the mode " + OctalMode(r.mode) + " of " + shown + ", left by an interrupted install.");
  return ours ? BackupState::kRestored : back ? BackupState::kAlreadyBack : BackupState::kNotNamed;
}

// Deals with what lies under the record's name before the run writes its own:
// a record an interrupted run left puts the mode back (`*original` becomes
// it); a stale record of ours is removed; anything else is left alone.
void xRecoverMode(int fd, const host::FileInfo& info, const std::string& user_path, const host::Folder& folder,
                  unsigned* original) {
  std::string text;
  host::FileInfo record_info;
  int err = host::ReadFileInFolder(folder, kRestoreRecordName, 256, &text, &record_info);
  if (err == host::kFileNotFound) return;
  const std::string shown = RecordPath(folder);
  if (err != host::kNoError) {
    const std::string why(host::LastFailureReason());
    // A link or a file of another kind is no record; one unread may be.
    if (why != "a symbolic link" && why != "not a regular file") g_found.unread = why;
    xSay("Left " + shown + " alone: " + why + ".");
    return;
  }
  RestoreRecord r;
  std::string why = Untrusted(record_info);
  if (why.empty() && !ParseRestoreRecord(text, &r)) why = "not a record of this program";
  if (!why.empty()) {
    xSay("Left " + shown + " alone: " + why + ".");
    return;
  }
  // The log's block is an interrupted run's only where the user file is as
  // such a run leaves it (a record replayed over a finished night is not).
  const bool names_user_file = r.dev == info.dev && r.ino == info.ino;
  if (names_user_file && r.has_log && info.mode == (r.mode & ~0222u)) g_found.log_cut = r;
  const BackupState backup = names_user_file ? BackupState::kNotNamed : xRecoverBackupMode(folder, user_path, r);
  if (backup != BackupState::kNotNamed) {
    why.clear();
  } else if (!names_user_file) {
    why = "a record of another file";
  } else if (info.mode == r.mode) {
    why = "the mode of " + user_path + " was put back already";
  } else if (info.mode != (r.mode & ~0222u)) {
    why = "the mode of " + user_path + " is " + OctalMode(info.mode) + ", not what an interrupted run leaves";
  } else {
    std::string cannot;
    if (!MayChangeMode(info, folder, &cannot)) {
      why = "the mode of " + user_path + " cannot be put back: " + cannot;
    } else if (host::SetHandleMode(fd, r.mode) != host::kNoError) {
      why = "the mode of " + user_path + " cannot be put back: " + std::string(host::LastFailureReason());
    } else {
      *original = r.mode;
      xSay("Restored the mode " + OctalMode(r.mode) + " of " + user_path + ", left by an interrupted run.");
    }
  }
  // A record left is the next run's to judge.
  (void)host::RemoveFileIfSame(folder.dir.fd, kRestoreRecordName, record_info.dev, record_info.ino);
  if (!why.empty()) xSay("Removed " + shown + ": " + why + ".");
}

}  // namespace

unsigned xLockUserFile(const RecordFile& f, const host::Folder& folder) {
  const BufferedFile& b = f.file;
  g_found.original = b.info.mode;
  xNoteUserFileOpened(b, folder);
  xRecoverMode(HeldUserFile(), b.info, b.path, folder, &g_found.original);
  return g_found.original;
}

void xCutInterruptedLogBlock(TextFile& log) {
  if (!g_found.log_cut.has_log) return;
  host::FileInfo& info = log.file.info;
  const RestoreRecord r = g_found.log_cut;
  g_found.log_cut.has_log = false;
  if (info.dev != r.log_dev || info.ino != r.log_ino || info.size <= r.log_size) return;
  // Only what the interrupted run wrote goes: its heading and nothing after
  // it but its own lines, or a block whose heading never reached the disk
  // (NUL bytes where the file's size did and its data did not) and that no
  // other heading follows.
  std::string why = "the record does not name the interrupted run's heading";
  const bool lost = LostBlockFrom(log, r.log_size);
  if (!lost && (r.log_stamp.empty() || !OnlyTheBlockOf(log, r.log_size, r.log_stamp, &why))) {
    xSay("Left " + log.file.path + " as it is: " + why + ".");
    return;
  }
  if (host::TruncateHandle(log.file.handle, r.log_size) != host::kNoError) return;
  (void)host::SyncHandle(log.file.handle);  // a cut not yet on disk is made again by the next run
  info.size = r.log_size;
  xSay("Cut " + log.file.path + " back to " + std::to_string(r.log_size) + " bytes, its size before an interrupted run" +
      (lost ? " (bytes that never reached the disk)." : "."));
}

void xProtectUserFile(const RecordFile& f, const host::Folder& folder, const TextFile* log,
                      std::string_view log_stamp) {
  const BufferedFile& b = f.file;
  const unsigned original = g_found.original;
  std::string cannot;
  if (!MayChangeMode(b.info, folder, &cannot)) {
    xKeepWriteBits(b.path, cannot);
    return;
  }
  // A record that could not be read may be an interrupted run's: said so.
  const std::string record = g_found.unread.empty() ? "no record of an interrupted run"
                                                  : "its restore record " + RecordPath(folder) + " cannot be read (" +
                                                        g_found.unread + ")";
  if ((original & 0222) == 0)
    xSay("Warning: " + b.path + " has no write permission and " + record + "; " +
        "if a run was stopped from outside, give it back with chmod u+w.");
  // The record first, whole or not at all; the bits are taken only with it.
  RestoreRecord r;
  r.mode = original;
  r.dev = b.info.dev;
  r.ino = b.info.ino;
  if (log != nullptr) {
    r.has_log = true;
    r.log_dev = log->file.info.dev;
    r.log_ino = log->file.info.ino;
    r.log_size = log->file.info.size;
    r.log_stamp.assign(log_stamp);
  }
  if (!WriteRestoreRecord(r)) {
    xKeepWriteBits(b.path, "no record of its mode (" + RecordPath(folder) + ": " +
                                std::string(host::LastFailureReason()) + ")");
    return;
  }
  if (host::SetHandleMode(HeldUserFile(), original & ~0222u) != host::kNoError) {
    xKeepWriteBits(b.path, std::string(host::LastFailureReason()));
    DropRestoreRecord();
    return;
  }
  // On disk before the log's first byte: a power cut never keeps a block
  // whose record the next run cannot act on.
  // A failed flush leaves what a cut then finds: the next run judges it.
  (void)host::SyncHandle(HeldUserFile());
}
