// SPDX-License-Identifier: MIT
// The program's own small files in a folder held open (the restore record),
// never through a symbolic link. DOS error numbers out; nothing here stops
// the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/folders.h"
#include "host/handles.h"

namespace host {

// Reads at most `max` bytes of the regular file `name` and tells what it is;
// kFileNotFound when there is none, kAccessDenied for anything but a regular
// file.
DosError ReadFileInFolder(const Folder& folder, std::string_view name, size_t max, std::string* bytes, FileInfo* info);
// Writes the new file `name` whole or not at all: under no name or a
// temporary one first, flushed, then linked in under `name` and the folder
// flushed. Never over an existing file (kAccessDenied) unless `replace`, which
// renames it over the file there. `*info` tells the file written; with
// `before_name`, it is told so before the file takes its name (a clean-up
// that removes it then never misses it).
DosError WriteNewFileInFolder(const Folder& folder, std::string_view name, std::string_view bytes, unsigned mode,
                         bool replace, FileInfo* info, void (*before_name)(const FileInfo&) = nullptr);
}  // namespace host
