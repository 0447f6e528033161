// SPDX-License-Identifier: MIT
// The user file's life in a run, as one stage that only moves forward (each
// step checked: a step out of turn is a fault of the program's own), and what
// the ending undoes at each stage:
//
//   not held -> opened -> protected -> copy made -> installing -> installed -> mode back
//                    \______________/
//   (a run that cannot take the write bits goes from opened to copy made)
//
// While a restore record of this run is on disk (from the moment its identity
// is noted, before it takes its name), the ending puts the user file's mode
// back, flushed, then removes the record, flushed. The change log's block of
// this run is cut at every ending before the copy is installed (a copy that
// took the user file's name is installed, whatever came after the rename).
#pragma once

#include <string>

#include "common/text_file.h"
#include "host/files.h"
#include "updater/restore_record.h"

enum class UserFileStage : int { kNotHeld, kOpened, kProtected, kCopyMade, kInstalling, kInstalled, kModeBack };

// Adds the ending's step for the user file and the log (signal-safe).
void InstallUserFileCleanUp();

// not held -> opened: the user file `fd` and its folder, held by descriptors
// of the run's own for the ending; stops on failure.
void xNoteUserFileOpened(const BufferedFile& user_file, const host::Folder& folder);
// The descriptor of the user file held for the run.
int HeldUserFile();

// opened -> protected: writes the record `r` (its identity noted before it
// takes its name); the caller then takes the write bits. False, and still
// opened, when no record could be written (the host's reason is pending).
bool WriteRestoreRecord(const RestoreRecord& r);
// protected -> opened: the write bits could not be taken; the record goes.
void DropRestoreRecord();
// The log's block is whole: the record no longer asks for it to be cut
// (rewritten so; not fatal when it cannot be).
void ForgetLogSize();

// opened or protected -> copy made.
void NoteCopyMade();
// copy made -> installing: the copy `copy` is about to take the name
// `user_name` in the user file's folder.
void NoteInstalling(const host::FileInfo& copy, const std::string& user_name);
// installing -> installed: it has.
void NoteInstalled();
// installed -> mode back: the old user file (the backup now) gets its mode
// back now; the record stays until the run ends.
void PutUserFileModeBack();

// From the heading on, until KeepLogBlock: a run that does not complete (a
// failure, a caught signal) cuts the log back to its size now, flushed; what
// waits in the log's buffer then never goes out.
void GuardLogBlock(TextFile& log);
// The run is complete: its block stays, and the record asks for no cut.
void KeepLogBlock();
