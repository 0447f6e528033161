// SPDX-License-Identifier: MIT
#include "updater/user_file_guard.h"

#include <csignal>

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/identity.h"
#include "host/process.h"
#include "host/shift_jis.h"
#include "updater/change_log.h"
#include "updater/install_copy.h"

namespace {

// What the clean-up needs, kept where a signal handler can reach it.
struct CleanUpState {
  int fd = -1;      // a descriptor of its own: it outlives the run's close
  int dir_fd = -1;  // the user file's folder, where the record lives
  unsigned mode = 0;
  volatile sig_atomic_t mode_saved = 0;
  volatile sig_atomic_t record_written = 0;
  dev_t record_dev = 0;
  ino_t record_ino = 0;
  int log_fd = -1;  // the change log, cut back to `log_size` unless the run completes
  uint64_t log_size = 0;
  volatile sig_atomic_t log_guarded = 0;
};
CleanUpState g_clean_up;

// A run that does not complete takes its block out of the change log: at a
// signal here, at a stop also after the buffers went out (a final flush).
void CutOwnLogBlock() {
  if (g_clean_up.log_guarded) host::TruncateHandle(g_clean_up.log_fd, g_clean_up.log_size);
}
host::ExitProc g_saved_exit = nullptr;

// What the run learned of the user file, between its steps.
struct RunState {
  const host::Folder* folder = nullptr;
  int fd = -1, dir_fd = -1;
  unsigned original = 0;
  RestoreRecord log_cut;  // an interrupted run's log size, to cut back to
  RestoreRecord record;   // what this run wrote
  std::string unread;     // why a record under the name could not be read (empty: none or read)
};
RunState g_run;

// Puts the user file's mode back, then removes the record this run wrote
// (and no other file under its name); one retry, since nothing reports a
// failure here.
void CleanUp() {
  host::exit_proc = g_saved_exit;
  CutOwnLogBlock();
  if (!g_clean_up.mode_saved) return;
  if (host::SetHandleMode(g_clean_up.fd, g_clean_up.mode) != host::kNoError &&
      host::SetHandleMode(g_clean_up.fd, g_clean_up.mode) != host::kNoError)
    return;  // the record stays, for the next run to put it right
  if (g_clean_up.record_written)
    host::RemoveFileIfSame(g_clean_up.dir_fd, kRestoreRecordName, g_clean_up.record_dev, g_clean_up.record_ino);
}

std::string Octal(unsigned v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
    v >>= 3;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

// Reads an unsigned number in `base` at the front of `text` that fits in 64
// bits, and the separator after it.
bool TakeNumber(std::string_view& text, unsigned base, char end, unsigned long long* v) {
  size_t i = 0;
  *v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] < static_cast<char>('0' + base)) {
    const unsigned digit = static_cast<unsigned>(text[i++] - '0');
    if (*v > (~0ull - digit) / base) return false;  // does not fit
    *v = *v * base + digit;
  }
  if (i == 0 || i >= text.size() || text[i] != end) return false;
  text.remove_prefix(i + 1);
  return true;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

void Say(const std::string& line) { WriteErrOut(line + "\r\n"); }

// The run goes on with the user file's mode as it is, and says why.
void KeepWriteBits(std::string_view dos_path, const std::string& why) {
  Say("The write permission of " + std::string(dos_path) + " stays as it is during the run: " + why + ".");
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

// A run killed just after its install's rename leaves the old user file,
// now the backup, without its write bits: the record names it. Put back as
// the user file's would be; true when it was.
bool RecoverBackupMode(const host::Folder& folder, const std::string& user_path, const RestoreRecord& r) {
  const std::string backup = BackupName(host::SplitHostPath(user_path).name);
  int fd = -1;
  host::FileInfo info;
  std::string shown;
  if (host::OpenInFolderForReading(folder, backup, &fd, &info, &shown) != host::kNoError) return false;
  std::string cannot;
  const bool ours = info.dev == r.dev && info.ino == r.ino && info.mode == (r.mode & ~0222u) && info.mode != r.mode &&
                    MayChangeMode(info, folder, &cannot) && host::SetHandleMode(fd, r.mode) == host::kNoError;
  host::CloseHandle(fd);
  if (ours) Say("Restored the mode " + Octal(r.mode) + " of " + shown + ", left by an interrupted install.");
  return ours;
}

// Deals with what lies under the record's name before the run writes its own:
// a record an interrupted run left puts the mode back (`*original` becomes
// it); a stale record of ours is removed; anything else is left alone.
void RecoverMode(int fd, const host::FileInfo& info, const std::string& user_path, const host::Folder& folder,
                 std::string_view dos_path, unsigned* original) {
  std::string text;
  host::FileInfo record_info;
  int err = host::ReadFileInFolder(folder, kRestoreRecordName, 256, &text, &record_info);
  if (err == host::kFileNotFound) return;
  const std::string shown = RecordPath(folder);
  if (err != host::kNoError) {
    const std::string why(host::LastFailureReason());
    // A link or a file of another kind is no record; one unread may be.
    if (why != "a symbolic link" && why != "not a regular file") g_run.unread = why;
    Say("Left " + shown + " alone: " + why + ".");
    return;
  }
  RestoreRecord r;
  std::string why = Untrusted(record_info);
  if (why.empty() && !ParseRestoreRecord(text, &r)) why = "not a record of this program";
  if (!why.empty()) {
    Say("Left " + shown + " alone: " + why + ".");
    return;
  }
  // The log's block is an interrupted run's only where the user file is as
  // such a run leaves it (a record replayed over a finished night is not).
  if (r.dev == info.dev && r.ino == info.ino && r.has_log && info.mode == (r.mode & ~0222u)) g_run.log_cut = r;
  if ((r.dev != info.dev || r.ino != info.ino) && RecoverBackupMode(folder, user_path, r)) {
    why.clear();
  } else if (r.dev != info.dev || r.ino != info.ino) {
    why = "a record of another file";
  } else if (info.mode == r.mode) {
    why = "the mode of " + std::string(dos_path) + " was put back already";
  } else if (info.mode != (r.mode & ~0222u)) {
    why = "the mode of " + std::string(dos_path) + " is " + Octal(info.mode) + ", not what an interrupted run leaves";
  } else {
    std::string cannot;
    if (!MayChangeMode(info, folder, &cannot)) {
      why = "the mode of " + std::string(dos_path) + " cannot be put back: " + cannot;
    } else if (host::SetHandleMode(fd, r.mode) != host::kNoError) {
      why = "the mode of " + std::string(dos_path) + " cannot be put back: " + std::string(host::LastFailureReason());
    } else {
      *original = r.mode;
      Say("Restored the mode " + Octal(r.mode) + " of " + std::string(dos_path) + ", left by an interrupted run.");
    }
  }
  host::RemoveFileIfSame(folder.dir.fd, kRestoreRecordName, record_info.dev, record_info.ino);
  if (!why.empty()) Say("Removed " + shown + ": " + why + ".");
}

}  // namespace

bool IsRestoreRecordName(std::string_view name) {
  return host::UpperCaseShiftJis(name) == host::UpperCaseShiftJis(kRestoreRecordName);
}

std::string FormatRestoreRecord(const RestoreRecord& r) {
  std::string text = "uprank restore mode=" + Octal(r.mode) + " device=" + std::to_string(r.dev) +
                     " inode=" + std::to_string(r.ino);
  if (r.has_log)
    text += " log-device=" + std::to_string(r.log_dev) + " log-inode=" + std::to_string(r.log_ino) +
            " log-size=" + std::to_string(r.log_size) + " log-heading=" + r.log_stamp;
  return text + "\n";
}

bool ParseRestoreRecord(std::string_view text, RestoreRecord* r) {
  unsigned long long mode = 0;
  if (!TakeWord(text, "uprank restore mode=") || !TakeNumber(text, 8, ' ', &mode) || mode > 0777 ||
      !TakeWord(text, "device=") || !TakeNumber(text, 10, ' ', &r->dev) || !TakeWord(text, "inode="))
    return false;
  r->mode = static_cast<unsigned>(mode);
  r->has_log = false;
  std::string_view rest = text;
  if (TakeNumber(rest, 10, '\n', &r->ino)) return rest.empty();
  r->has_log = true;
  if (!TakeNumber(text, 10, ' ', &r->ino) || !TakeWord(text, "log-device=") ||
      !TakeNumber(text, 10, ' ', &r->log_dev) || !TakeWord(text, "log-inode=") ||
      !TakeNumber(text, 10, ' ', &r->log_ino) || !TakeWord(text, "log-size="))
    return false;
  r->log_stamp.clear();
  // An earlier version's record names no heading: its block is never cut.
  if (TakeNumber(text, 10, '\n', &r->log_size)) return text.empty();
  if (!TakeNumber(text, 10, ' ', &r->log_size) || !TakeWord(text, "log-heading=")) return false;
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || end + 1 != text.size() || end == 0 || end > 32) return false;
  if (text.substr(0, end).find_first_of("\r]") != std::string_view::npos) return false;
  r->log_stamp.assign(text.substr(0, end));
  return true;
}

void InstallUserFileCleanUp() {
  g_saved_exit = host::exit_proc;
  host::exit_proc = CleanUp;
}

unsigned LockUserFile(const RecordFile& f, const host::Folder& folder, std::string_view dos_path) {
  const BufferedFile& b = f.file;
  g_run.original = b.info.mode;
  g_run.folder = &folder;
  CheckResult(host::DuplicateHandle(b.handle, &g_run.fd), b.path);
  CheckResult(host::DuplicateHandle(folder.dir.fd, &g_run.dir_fd), folder.path);
  RecoverMode(g_run.fd, b.info, b.path, folder, dos_path, &g_run.original);
  return g_run.original;
}

void CutInterruptedLogBlock(TextFile& log) {
  if (!g_run.log_cut.has_log) return;
  host::FileInfo& info = log.file.info;
  const RestoreRecord r = g_run.log_cut;
  g_run.log_cut.has_log = false;
  if (info.dev != r.log_dev || info.ino != r.log_ino || info.size <= r.log_size) return;
  // Only what the interrupted run wrote goes: its heading and nothing after
  // it but its own lines.
  std::string why = "the record does not name the interrupted run's heading";
  if (r.log_stamp.empty() || !OnlyTheBlockOf(log, r.log_size, r.log_stamp, &why)) {
    Say("Left " + log.file.path + " as it is: " + why + ".");
    return;
  }
  if (host::TruncateHandle(log.file.handle, r.log_size) != host::kNoError) return;
  info.size = r.log_size;
  Say("Cut " + log.file.path + " back to " + std::to_string(r.log_size) + " bytes, its size before an interrupted run.");
}

void GuardLogBlock(const TextFile& log) {
  if (host::DuplicateHandle(log.file.handle, &g_clean_up.log_fd) != host::kNoError) return;
  g_clean_up.log_size = log.file.info.size;
  host::AddFinalFlush(CutOwnLogBlock);
  g_clean_up.log_guarded = 1;
}

void PutUserFileModeBack() {
  if (g_clean_up.mode_saved) host::SetHandleMode(g_clean_up.fd, g_clean_up.mode);
}

void KeepLogBlock() {
  g_clean_up.log_guarded = 0;
  ForgetLogSize();
}

void ProtectUserFile(const RecordFile& f, const host::Folder& folder, std::string_view dos_path, const TextFile* log,
                     std::string_view log_stamp) {
  const BufferedFile& b = f.file;
  const unsigned original = g_run.original;
  std::string cannot;
  if (!MayChangeMode(b.info, folder, &cannot)) {
    KeepWriteBits(dos_path, cannot);
    return;
  }
  // A record that could not be read may be an interrupted run's: said so.
  const std::string record = g_run.unread.empty() ? "no record of an interrupted run"
                                                  : "its restore record " + RecordPath(folder) + " cannot be read (" +
                                                        g_run.unread + ")";
  if ((original & 0222) == 0)
    Say("Warning: " + std::string(dos_path) + " has no write permission and " + record + "; " +
        "if a run was stopped from outside, give it back with chmod u+w.");
  // The record first, whole or not at all; the bits are taken only with it.
  RestoreRecord& r = g_run.record;
  r = RestoreRecord{};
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
  host::FileInfo written;
  // A signal between the record's taking its name and its noting here would
  // leave it behind: held off until it is noted.
  host::HeldSignals held;
  host::HoldEndingSignals(&held);
  if (host::WriteNewFileInFolder(folder, kRestoreRecordName, FormatRestoreRecord(r), 0600, false, &written) !=
      host::kNoError) {
    host::ReleaseEndingSignals(held);
    KeepWriteBits(dos_path, "no record of its mode (" + RecordPath(folder) + ": " +
                                std::string(host::LastFailureReason()) + ")");
    return;
  }
  g_clean_up.fd = g_run.fd;
  g_clean_up.dir_fd = g_run.dir_fd;
  g_clean_up.mode = original;
  g_clean_up.record_dev = written.dev;
  g_clean_up.record_ino = written.ino;
  g_clean_up.record_written = 1;
  g_clean_up.mode_saved = 1;
  host::ReleaseEndingSignals(held);
  if (host::SetHandleMode(g_run.fd, original & ~0222u) != host::kNoError) {
    KeepWriteBits(dos_path, std::string(host::LastFailureReason()));
    g_clean_up.mode_saved = 0;
    g_clean_up.record_written = 0;
    host::RemoveFileIfSame(g_run.dir_fd, kRestoreRecordName, written.dev, written.ino);
  }
}

void ForgetLogSize() {
  if (!g_clean_up.record_written || !g_run.record.has_log) return;
  RestoreRecord r = g_run.record;
  r.has_log = false;
  host::FileInfo written;
  // Not fatal: a record left asking for the cut only costs the next run a
  // finished block, and only after a kill. The new record is noted before a
  // signal can ask the clean-up for it.
  host::HeldSignals held;
  host::HoldEndingSignals(&held);
  if (host::WriteNewFileInFolder(*g_run.folder, kRestoreRecordName, FormatRestoreRecord(r), 0600, true, &written) ==
      host::kNoError) {
    g_run.record = r;
    g_clean_up.record_dev = written.dev;
    g_clean_up.record_ino = written.ino;
  }
  host::ReleaseEndingSignals(held);
}
