// SPDX-License-Identifier: MIT
#include "updater/change_log.h"

#include "common/run_files.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/lock_files.h"
#include "host/process.h"

namespace {

void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// True when `path` opens as a file for reading (a directory, FIFO or socket
// does not). Touches no pending error.
bool FileExists(const std::string& path) {
  return !path.empty() && host::TryOpenForReading(path, host::kHostFolder) == host::kNoError;
}

}  // namespace

std::string DateTimeStamp() {
  host::DateTime t = host::Now();
  std::string out = std::to_string(t.year);
  out += '/';
  AppendTwoDigits(out, t.month);
  out += '/';
  AppendTwoDigits(out, t.day);
  out += ' ';
  AppendTwoDigits(out, t.hour);
  out += ':';
  AppendTwoDigits(out, t.minute);
  out += ':';
  AppendTwoDigits(out, t.second);
  return out;
}

void xRefuseLogOutOfReach(const std::string& path, const std::string& account) {
  host::Folder folder;
  // A failure stays in the folder: every use of it answers with it.
  (void)host::OpenFolder(path, &folder, host::kHostFolder);
  const int err = host::CheckMayWriteEntry(folder);
  const std::string shown = folder.path + folder.prefix;
  host::CloseFolder(&folder);
  if (err == host::kAccessDenied)
    xCheckRefusal(err, shown, "not writable by " + account + "; name a change log it may write with --log FILE");
}

int NewLogMode(unsigned user_mode) {
  return static_cast<int>(((user_mode & 0066) & ~host::UmaskBits()) | 0600);
}

namespace {

// An existing log is guarded by a lock file in its folder, which no other
// account can hold; a folder that cannot hold one leaves only a lock on the
// log itself, which any account that may read it could hold against every
// night: refused, with the mend.
void xRefuseLogWithoutLockFile(const std::string& path, bool dry_run) {
  host::Folder folder;
  (void)host::OpenFolder(path, &folder, host::kHostFolder);  // its failure is the open's to tell
  bool no_room = false;
  if (folder.error == host::kNoError) {
    if (dry_run) {
      host::FoundEntry entry;
      no_room = host::FindInFolder(folder, host::kLockFileName, &entry) == host::kFileNotFound &&
                host::CheckFolderWritable(folder) != host::kNoError;
    } else {
      xCheckResult(host::LockFolderFile(folder.dir, &no_room), path);
    }
  }
  const std::string shown = folder.path + folder.prefix;
  host::CloseFolder(&folder);
  if (no_room)
    xCheckRefusal(host::kAccessDenied, shown,
                  "its folder cannot hold the lock file uprank.lock, and a lock on the log itself any account that "
                  "may read it could hold; name a log in a folder the run's account may write with --log FILE");
}

}  // namespace

void xOpenChangeLog(TextFile& log, const std::string& path, bool exists, int mode) {
  if (exists) {
    xRefuseLogWithoutLockFile(path, false);
    xAppendOutputText(log, path, host::kHostFolder);
  } else {
    xCreateOutputText(log, path, mode, host::kHostFolder);
    // Its folder has a new name to flush: now, while the run may still reach
    // the folder by its path (root's, before a run becomes the board's owner).
    xCheckResult(host::SyncFolderOf(log.file.path), log.file.path);
  }
  xCheckResult(host::HandleInfo(log.file.handle, &log.file.info), log.file.path);
}

bool ChangeLogExists(const std::string& path) { return FileExists(path); }

void xProbeChangeLog(const std::string& path) {
  if (ChangeLogExists(path)) xRefuseLogWithoutLockFile(path, true);
  std::string shown;
  const int probed = host::ProbeOutput(path, &shown, host::kHostFolder);
  xCheckResult(probed, shown);
  host::FileInfo info;
  bool exists = false;
  const std::string as = "the same file as " + path;
  xCheckResult(host::ProtectPath(path, as.c_str(), &info, &exists, host::kHostFolder), path);
}

constexpr std::string_view kHeadingStart = "\r\nFlag change report. [";

std::string LogHeading(std::string_view stamp) { return std::string(kHeadingStart) + std::string(stamp) + "]\r\n"; }

void xStartChangeLog(TextFile& log, std::string_view stamp) {
  WriteText(log, LogHeading(stamp));
  xCheckIO();
}

namespace {

// What a look at the log's bytes so far says: read on (keeping only the
// overlap, or the whole piece), or the answer.
enum class Seen { kMore, kWhole, kYes, kNo, kUnreadable };

// Reads the log's bytes from `from` to its end in pieces that overlap by a
// heading's start, so that none is missed across two pieces, and asks `look`
// (the bytes, the file position of their first, whether the log ended) until
// it answers; kUnreadable, with `*reason`, where they cannot be read back.
template <typename Look>
Seen ScanLogFrom(const TextFile& log, uint64_t from, Look look, std::string* reason) {
  int fd = -1;
  if (host::ReopenHandle(log.file.handle, host::kReadOnly, &fd) != host::kNoError) {
    *reason = host::LastFailureReason();
    return Seen::kUnreadable;
  }
  constexpr size_t kPiece = 1 << 16;
  std::string piece, more(kPiece, '\0');
  uint64_t at = from;  // the file position of piece[0]
  Seen seen = Seen::kMore;
  while (seen == Seen::kMore || seen == Seen::kWhole) {
    size_t got = 0;
    if (host::ReadHandleAt(fd, more.data(), kPiece, at + piece.size(), &got) != host::kNoError) {
      *reason = host::LastFailureReason();
      seen = Seen::kUnreadable;
      break;
    }
    piece.append(more, 0, got);
    seen = look(piece, at, got == 0);
    const size_t keep = kHeadingStart.size() - 1;
    if (seen == Seen::kMore && piece.size() > keep) {
      at += piece.size() - keep;
      piece.erase(0, piece.size() - keep);
    }
  }
  (void)host::CloseHandle(fd);  // only read: its close loses nothing
  return seen;
}

}  // namespace

bool OnlyTheBlockOf(const TextFile& log, uint64_t from, std::string_view stamp, std::string* why) {
  const std::string heading = LogHeading(stamp);
  std::string reason;
  const Seen seen = ScanLogFrom(
      log, from,
      [&](const std::string& piece, uint64_t at, bool ended) {
        if (at == from && piece.size() < heading.size() && !ended) return Seen::kWhole;
        if (at == from && piece.compare(0, heading.size(), heading) != 0) {
          *why = "the bytes after " + std::to_string(from) + " do not begin with the interrupted run's heading";
          return Seen::kNo;
        }
        if (piece.find(kHeadingStart, at == from ? heading.size() : 0) != std::string::npos) {
          *why = "another run's block follows the interrupted run's";
          return Seen::kNo;
        }
        return ended ? Seen::kYes : Seen::kMore;
      },
      &reason);
  if (seen == Seen::kUnreadable) *why = "it cannot be read back (" + reason + ")";
  return seen == Seen::kYes;
}

bool LostBlockFrom(const TextFile& log, uint64_t from) {
  std::string reason;
  return ScanLogFrom(
             log, from,
             [&](const std::string& piece, uint64_t at, bool ended) {
               if (at == from && (piece.empty() || piece[0] != '\0')) return Seen::kNo;
               if (piece.find(kHeadingStart) != std::string::npos) return Seen::kNo;
               return ended ? Seen::kYes : Seen::kMore;
             },
             &reason) == Seen::kYes;
}

void LogChange(TextFile& log, std::string_view report_line) { WriteText(log, report_line); }

void xCloseChangeLog(TextFile& log) { xFinishOutput(log); }
