// SPDX-License-Identifier: MIT
// Names in folders held open by descriptor: what a name is, and moving files
// from name to name (link, rename) so that a name always holds a whole file.
// DOS error numbers out, the reason from LastFailureReason.
#pragma once

#include <string>

#include "host/dos_errors.h"
#include "host/handles.h"

namespace host {

// What the entry `name` of the folder `dir_fd` is (a link not followed).
DosError StatName(int dir_fd, const std::string& name, FileInfo* info);
// Opens the entry `name` for reading, never through a link.
DosError OpenName(int dir_fd, const std::string& name, int* fd);
// Makes `to` a second name of the file `from` in the same folder, replacing
// what `to` named: a staged link renamed over it.
DosError LinkOver(int dir_fd, const std::string& from, const std::string& to);
// Renames `from` of `from_dir` over `to` of `to_dir` (one file system).
DosError RenameOver(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Copies the whole of the open file `from` into a new file of the folder
// `dir_fd` of name `staged` (one left by a killed run replaced), flushed.
DosError CopyToNewName(int from, int dir_fd, const std::string& staged, unsigned mode, int* fd);
// The owner and group of an open file.
DosError SetHandleOwner(int fd, uid_t owner, gid_t group);
// A file just made from the data of files of group `group` is read by no
// other group: it takes that group where the account may give it (a folder
// whose setgid bit gave it another), else loses its group's bits.
DosError KeepToGroup(int fd, gid_t group);

}  // namespace host
