// SPDX-License-Identifier: MIT
// Files that appear only whole: written under no name (or a temporary one)
// and given their name at the end, so that the name holds the previous file
// or the whole new one, never a part. DOS error numbers out; nothing here
// stops the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/folders.h"
#include "host/handles.h"
#include "host/temp_names.h"  // the temporary names a new file stands under

namespace host {

// An output that appears only whole: written to a new file of no name in its
// folder (or, where the file system has none, of a temporary name) and given
// its name by rename at the end of a complete run, so that the name holds the
// previous file or the whole new one, never a part. What lies under the name
// passes CreateForWriting's refusals and is locked (held by `final_fd`); with
// `drop_earlier` it is removed once the new file exists (an earlier copy). A
// device there is written directly, as before. A path that ends in a
// separator is kPathNotFound; a name that another file of the run reserved
// (ReserveName) is refused.
struct WholeOutput {
  bool drop_earlier = false;  // asked: a file under the name goes once the new file exists
  int dir_fd = -1;         // the output's folder, held open
  dev_t dir_dev = 0;       // its identity, for the name's reservation
  ino_t dir_ino = 0;
  std::string path;        // the final host path, for messages
  std::string name;        // the final name (the letter-case variant found)
  std::string temp_name;   // the temporary name (a name of no file until used)
  bool named_temp = false;  // the new file has the temporary name from the start
  bool direct = false;     // a device, written as it is
  bool committed = false;  // the new file has taken the name
  volatile bool naming = false;  // it is taking the name: the clean-up looks whether it has
  FileInfo new_info;       // the new file, once it has
  bool had_final = false;  // a regular file was under the name
  FileInfo final_info;     // what it was
  int final_fd = -1;       // held for its lock
};
DosError CreateWholeOutput(std::string_view dos_path, int mode, WholeOutput* out, int* fd, std::string* host_path,
                      PathStyle style = kDosPath);
// Gives the written and flushed file `fd` the final name, replacing what was
// there, and flushes the folder.
DosError CommitWholeOutput(WholeOutput* out, int fd);
// Signal-safe, for an output that is not committed: removes its temporary
// name, if it took one.
void DiscardWholeOutput(const WholeOutput& out);
// Signal-safe: removes what is under the final name when it is the new file
// committed (or being committed); never a file that was there before the run.
void RemoveOutput(const WholeOutput& out);

// Yesterday's file under a whole output's name, removed before the run makes
// today's: only a regular file of this account's under the name as spelled
// and in no other letter case (today's would take another's name), of one link, with its
// write bits, that is no file of the run (an input, an output, a reserved
// name) and not the file `keep_path` names (the change log, not open yet).
// Anything else is left to CreateWholeOutput, which refuses it or replaces it.
void RemoveEarlierOutput(std::string_view dos_path, std::string_view keep_path, PathStyle keep_style);

// Removes `name` from the folder `dir_fd` only while it is the file `dev`,
// `ino` (signal-safe).
DosError RemoveFileIfSame(int dir_fd, const char* name, dev_t dev, ino_t ino);
// Whether `name` in the folder `dir_fd` is the file `dev`, `ino` now
// (signal-safe).
bool NameIsFile(int dir_fd, const char* name, dev_t dev, ino_t ino);

// A new file in the folder `dir_fd`: of no name where the file system allows
// (O_TMPFILE), else under `temp` from the start (`*named`); a leftover of a
// killed run under `temp` is removed first when it is ours.
DosError CreateNewFile(int dir_fd, const std::string& temp, mode_t initial, int* fd, bool* named);
// Links the new file `fd` under `to` (never over a file there): from no name
// through /proc, or from its temporary name.
DosError LinkNewFile(int dir_fd, int fd, bool named, const std::string& temp, const std::string& to,
                Direction direction = Direction::kOther);
// Renames the new file over `to`, replacing what is there: under its
// temporary name first if it has none yet.
DosError RenameNewFile(int dir_fd, int fd, bool* named, const std::string& temp, const std::string& to);

}  // namespace host
