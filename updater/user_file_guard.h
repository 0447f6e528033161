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
// left alone. Each case is said in one line on the error stream, but for a
// record that only names the backup as it now is (a finished install whose
// record's removal did not reach the disk).
#pragma once

#include <string>
#include <string_view>

#include "common/record_file.h"
#include "common/text_file.h"
#include "host/files.h"
#include "updater/restore_record.h"
#include "updater/user_file_life.h"

// Takes the user file `f`, open from `folder` (named in messages by its host
// path), for the run (under the board's lock, updater/board_lock.h)
// and deals with what an interrupted run left: its mode is put
// back, and its part of the change log is noted for xCutInterruptedLogBlock
// (both said on the error stream). Returns the file's original permission
// bits.
unsigned xLockUserFile(const RecordFile& f, const host::Folder& folder);
// With the change log open: cuts it back to its size before an interrupted
// run, so that no part of that run's block stays (nor NUL bytes where its
// bytes never reached the disk); says so.
void xCutInterruptedLogBlock(TextFile& log);
// Records the mode (and the log's size, when `log` is open) and takes every
// write bit away, flushed before the run writes anything. Where the bits
// cannot be taken (not the owner, a read-only file system) or no record can
// be written, the run says so and goes on with the mode as it is.
void xProtectUserFile(const RecordFile& f, const host::Folder& folder, const TextFile* log,
                      std::string_view log_stamp);
