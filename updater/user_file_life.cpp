// SPDX-License-Identifier: MIT
#include "updater/user_file_life.h"

#include <algorithm>
#include <csignal>

#include "common/error_report.h"
#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/process.h"
#include "host/whole_files.h"

namespace {

// A file of the run's own under a name in the user file's folder, noted before
// it takes the name: the ending removes the name only while it is that file.
struct NotedFile {
  volatile sig_atomic_t there = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Everything the ending reads, where a signal handler can reach it.
struct UserFileLife {
  volatile sig_atomic_t stage = static_cast<int>(UserFileStage::kNotHeld);
  int fd = -1;      // a descriptor of its own: it outlives the run's close
  int dir_fd = -1;  // the user file's folder, where the record lives
  const host::Folder* folder = nullptr;
  unsigned mode = 0;  // the mode to put back
  // The record on disk, and the one replacing it while it does.
  NotedFile record, incoming;
  char record_temp[host::kLongestName + 1] = {};  // the name a replacing record has before it takes its own
  RestoreRecord written;  // what the record on disk says
  // The copy being installed and the name it takes.
  dev_t copy_dev = 0;
  ino_t copy_ino = 0;
  char user_name[host::kLongestName + 1] = {};
  // The change log, cut back to `log_size` unless the run completes.
  TextFile* log = nullptr;
  int log_fd = -1;
  uint64_t log_size = 0;
  volatile sig_atomic_t log_guarded = 0;
};
UserFileLife g_life;

UserFileStage Stage() { return static_cast<UserFileStage>(g_life.stage); }

// A step out of turn is the program's own fault: said, and the run ends by
// SIGABRT (through the clean-up, which puts the mode back).
void Advance(std::initializer_list<UserFileStage> from, UserFileStage to) {
  if (std::find(from.begin(), from.end(), Stage()) == from.end())
    host::AbortWith("uprank: the user file's life went out of turn\n");
  g_life.stage = static_cast<int>(to);
}

void Note(NotedFile& n, dev_t dev, ino_t ino) {
  n.there = 0;
  n.dev = dev;
  n.ino = ino;
  n.there = 1;
}

void NoteIncoming(const host::FileInfo& info) { Note(g_life.incoming, info.dev, info.ino); }

// The record that took the name is the one on disk now.
void TakeIncoming() {
  Note(g_life.record, g_life.incoming.dev, g_life.incoming.ino);
  g_life.incoming.there = 0;
}

// Looked at first: a record that is not there leaves no reason behind.
bool RemoveIfThere(const char* name, const NotedFile& n) {
  return host::NameIsFile(g_life.dir_fd, name, n.dev, n.ino) &&
         host::RemoveFileIfSame(g_life.dir_fd, name, n.dev, n.ino) == host::kNoError;
}

// The noted record under its name, or under the temporary name it has on
// the way to it.
bool RemoveNoted(NotedFile& n) {
  if (!n.there) return false;
  n.there = 0;
  const bool temp = RemoveIfThere(g_life.record_temp, n);
  return RemoveIfThere(kRestoreRecordName, n) || temp;
}

bool Installed() {
  const UserFileStage s = Stage();
  if (s == UserFileStage::kInstalled || s == UserFileStage::kModeBack) return true;
  // Ended at the rename: installed if the copy took the name.
  return s == UserFileStage::kInstalling &&
         host::NameIsFile(g_life.dir_fd, g_life.user_name, g_life.copy_dev, g_life.copy_ino);
}

void CutOwnLogBlock() {
  if (!g_life.log_guarded || Installed()) return;
  // At an ending: nothing more to say; a cut not on disk is the next run's.
  (void)host::TruncateHandle(g_life.log_fd, g_life.log_size);
  (void)host::SyncHandle(g_life.log_fd);
  // At a stop, what waits in the buffer stays there: nothing of the block
  // reaches the disk after its cut.
  if (!host::termination.by_signal) DiscardText(*g_life.log);
}

// The block cut, then the mode back, then the record gone, each flushed before
// the next: a power cut at any point leaves the next run what it needs. One
// retry of the mode, since nothing reports a failure here; the record stays
// when the mode is not back, for the next run to put it right.
void EndUserFileLife() {
  CutOwnLogBlock();
  if (!g_life.record.there && !g_life.incoming.there) return;
  if (host::SetHandleMode(g_life.fd, g_life.mode) != host::kNoError &&
      host::SetHandleMode(g_life.fd, g_life.mode) != host::kNoError)
    return;
  // At an ending: each step on disk before the next, as far as it goes.
  (void)host::SyncHandle(g_life.fd);
  const bool removed = RemoveNoted(g_life.record);
  if (RemoveNoted(g_life.incoming) || removed) (void)host::SyncHandle(g_life.dir_fd);
}

}  // namespace


void InstallUserFileCleanUp() { host::AddUndo(EndUserFileLife); }

void xNoteUserFileOpened(const BufferedFile& user_file, const host::Folder& folder) {
  Advance({UserFileStage::kNotHeld}, UserFileStage::kOpened);
  g_life.folder = &folder;
  const std::string temp = host::TempNameFor(kRestoreRecordName);
  temp.copy(g_life.record_temp, host::kLongestName);
  xCheckResult(host::DuplicateHandle(user_file.handle, &g_life.fd), user_file.path);
  xCheckResult(host::DuplicateHandle(folder.dir.fd, &g_life.dir_fd), folder.path);
}

int HeldUserFile() { return g_life.fd; }

bool WriteRestoreRecord(const RestoreRecord& r) {
  Advance({UserFileStage::kOpened}, UserFileStage::kProtected);
  g_life.mode = r.mode;
  host::FileInfo written;
  if (host::WriteNewFileInFolder(*g_life.folder, kRestoreRecordName, FormatRestoreRecord(r), 0600, false, &written,
                                 NoteIncoming) != host::kNoError) {
    // It may have taken its name before the failure (the folder's flush).
    RemoveNoted(g_life.incoming);
    g_life.stage = static_cast<int>(UserFileStage::kOpened);
    return false;
  }
  g_life.written = r;
  TakeIncoming();
  return true;
}

void DropRestoreRecord() {
  Advance({UserFileStage::kProtected}, UserFileStage::kOpened);
  RemoveNoted(g_life.record);
}

void ForgetLogSize() {
  if (!g_life.record.there || !g_life.written.has_log) return;
  RestoreRecord r = g_life.written;
  r.has_log = false;
  host::FileInfo written;
  // Not fatal: a record left asking for the cut only costs the next run a
  // finished block, and only after a kill. Until the new record is sure to
  // have its name, the ending removes whichever of the two is there.
  if (host::WriteNewFileInFolder(*g_life.folder, kRestoreRecordName, FormatRestoreRecord(r), 0600, true, &written,
                                 NoteIncoming) != host::kNoError)
    return;
  g_life.written = r;
  TakeIncoming();
}

void NoteCopyMade() {
  Advance({UserFileStage::kOpened, UserFileStage::kProtected}, UserFileStage::kCopyMade);
}

void NoteInstalling(const host::FileInfo& copy, const std::string& user_name) {
  g_life.copy_dev = copy.dev;
  g_life.copy_ino = copy.ino;
  user_name.copy(g_life.user_name, host::kLongestName);
  g_life.user_name[std::min(user_name.size(), host::kLongestName)] = '\0';
  Advance({UserFileStage::kCopyMade}, UserFileStage::kInstalling);
}

void NoteInstalled() { Advance({UserFileStage::kInstalling}, UserFileStage::kInstalled); }

void PutUserFileModeBack() {
  Advance({UserFileStage::kInstalled}, UserFileStage::kModeBack);
  // A failure is tried again at the ending, then left to the record.
  if (g_life.record.there) (void)host::SetHandleMode(g_life.fd, g_life.mode);
}

void GuardLogBlock(TextFile& log) {
  if (host::DuplicateHandle(log.file.handle, &g_life.log_fd) != host::kNoError) return;
  g_life.log = &log;
  g_life.log_size = log.file.info.size;
  g_life.log_guarded = 1;
}

void KeepLogBlock() {
  g_life.log_guarded = 0;
  ForgetLogSize();
}
