// SPDX-License-Identifier: MIT
// The user file for the length of a run: locked against a second run, its
// write bits taken away, and its exact mode put back at every ending. The
// mode is kept on disk too ("uprank.restore" beside the user file) so that
// a run ended by something nothing can catch (SIGKILL, a power cut) is put
// right by the next one.
//
// A record is trusted only if this program, run by this account, could have
// written it: a regular file of one link, owned by the running account and
// writable by nobody else, holding exactly what FormatRestoreRecord writes.
// It is applied only to the file it names, and only while that file's mode is
// the recorded one without its write bits (what an interrupted run leaves).
// A record of ours that is stale is removed; anything else under the name is
// left alone. Each case is said in one line on the error stream.
#pragma once

#include <string>
#include <string_view>

#include "common/record_file.h"
#include "common/text_file.h"
#include "host/files.h"

// The name of the restore record, in the user file's folder.
constexpr const char* kRestoreRecordName = "uprank.restore";

// True when `name` (the last part of an output's path) is the record's name in
// some letter case: no output may take it.
bool IsRestoreRecordName(std::string_view name);

// Installs the clean-up handler that puts the mode back (signal-safe).
void InstallUserFileCleanUp();

// Takes the user file `f`, open from `folder` and named `dos_path` in the
// configuration, for the run (under the board's lock, updater/board_lock.h)
// and deals with what an interrupted run left: its mode is put
// back, and its part of the change log is noted for CutInterruptedLogBlock
// (both said on the error stream). Returns the file's original permission
// bits.
unsigned LockUserFile(const RecordFile& f, const host::Folder& folder, std::string_view dos_path);
// With the change log open: cuts it back to its size before an interrupted
// run, so that no part of that run's block stays; says so.
void CutInterruptedLogBlock(TextFile& log);
// From the heading on, until KeepLogBlock: a run that does not complete (a
// failure, a caught signal) cuts the log back to its size now.
void GuardLogBlock(const TextFile& log);
// The user file's mode back now (the install makes it the backup); the
// record stays until the run ends.
void PutUserFileModeBack();
// The run is complete: its block stays, and the record asks for no cut.
void KeepLogBlock();
// Records the mode (and the log's size, when `log` is open) and takes every
// write bit away. Where the bits cannot be taken (not the owner, a read-only
// file system) or no record can be written, the run says so and goes on with
// the mode as it is.
void ProtectUserFile(const RecordFile& f, const host::Folder& folder, std::string_view dos_path,
                     const TextFile* log, std::string_view log_stamp);
// The log's block is whole: the record no longer asks for it to be cut.
void ForgetLogSize();

// The text of a restore record, and reading one back; false for anything
// that is not exactly one.
struct RestoreRecord {
  unsigned mode = 0;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  // The change log and its size before the run, while the run writes it.
  bool has_log = false;
  unsigned long long log_dev = 0;
  unsigned long long log_ino = 0;
  unsigned long long log_size = 0;
  std::string log_stamp;  // the stamp of the run's heading (empty: an earlier version's record)
};
std::string FormatRestoreRecord(const RestoreRecord& r);
bool ParseRestoreRecord(std::string_view text, RestoreRecord* r);
