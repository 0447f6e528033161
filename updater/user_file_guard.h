// The user file for the length of a run: locked against a second run, its
// write bits taken away, and its exact mode put back at every ending. The
// mode is kept on disk too ("uprank.restore" beside the user file) so that
// a run ended by something nothing can catch (SIGKILL, a power cut) is put
// right by the next one.
#pragma once

#include <string>
#include <string_view>

#include "common/record_file.h"

// The name of the restore record, in the user file's directory.
constexpr const char* kRestoreRecordName = "uprank.restore";

// Installs the clean-up handler that puts the mode back (signal-safe).
void InstallUserFileCleanUp();

// Takes the open user file `f` (named `dos_path` in the configuration) for
// the run: locks it (kAccessDenied when another run holds it), puts back a mode an
// interrupted run left (saying so on the error stream), records the mode,
// takes every write bit away. Returns the file's original permission bits.
unsigned GuardUserFile(const RecordFile& f, std::string_view dos_path);

// The text of a restore record, and reading one back; false for anything
// that is not one.
struct RestoreRecord {
  unsigned mode = 0;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
};
std::string FormatRestoreRecord(const RestoreRecord& r);
bool ParseRestoreRecord(std::string_view text, RestoreRecord* r);
