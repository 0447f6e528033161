// SPDX-License-Identifier: MIT
// Opening the inputs of a run by DOS path or in a folder held open, with the
// checks every input passes, and the inputs' identities and names kept from
// the outputs. DOS error numbers out; nothing here stops the program.
#pragma once

#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/folders.h"
#include "host/handles.h"

namespace host {

// Opens an existing regular file for reading and tells what it is; anything
// else (a directory, device, FIFO, socket) is refused with kAccessDenied, and
// so is a last-component symbolic link whose owner is neither the target's
// owner nor the running account (the rule of Linux's protected_symlinks).
DosError OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path,
                   PathStyle style = kDosPath);
DosError OpenInFolderForReading(const Folder& folder, std::string_view name, int* fd, FileInfo* info,
                           std::string* host_path);
// Whether OpenForReading would open the file now: its error (kNoError: yes),
// the file closed again at once.
DosError TryOpenForReading(std::string_view dos_path, PathStyle style = kDosPath);

// An input the run does not open, protected as the file the path names now,
// if any. An error other than "no such file" is returned: the file is then
// unprotected.
DosError ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists,
                PathStyle style = kDosPath);
// Reserves the name the path gives (the letter-case variant there, if any)
// in its folder, as `as`: no output takes it. Nothing to do where the folder
// is missing.
DosError ReservePath(std::string_view path, PathStyle style, std::string as);

}  // namespace host
