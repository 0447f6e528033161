// Opening files by DOS path, with the checks every input and output passes;
// folders held open for the many files of a run; the programs' own small
// files. DOS paths in, DOS error numbers out (kNoError for success), and the
// host path each one resolved to, for messages. Paths are mapped and looked up
// letter case ignored; nothing here stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/handles.h"
#include "host/protected_files.h"

namespace host {

// Opens an existing file for reading and tells what it is. A directory, FIFO
// or socket is refused with kAccessDenied (the open never waits for a writer).
int OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path);

// Creates a file, or opens the existing one that the path names (whatever
// its letter case) for writing from its start. Refused with kAccessDenied
// before anything is changed: a last component that is a symbolic link, a
// FIFO, socket or directory, a file without any write permission bit, a
// protected file, a file another run holds locked. A regular file is locked
// for the rest of the run. An existing file is not emptied: `*old_size` tells
// its size, for the caller to cut it to the bytes written (files rewritten
// with about the same contents run after run). With `mode` >= 0 a regular
// file gets exactly those permission bits; a device is never truncated and
// never has its mode changed.
int CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path);

// Opens an existing file for writing at its end, with the same refusals and
// the same lock.
int OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path);

// An input the run does not open, protected as the file the path names now,
// if any. An error other than "no such file" is returned: the file is then
// unprotected.
int ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists);

// A folder resolved once and held open, for the many names a run looks up or
// writes in it: a name that the folder's index rules out costs no system call
// and no path built.
struct Folder {
  std::string path;     // the resolved host path, ending in "/" (or empty)
  int error = 0;        // kPathNotFound: no such folder, so nothing is in it
  int fd = -1;          // the folder held open: a name through it is a walk of one component
  bool locked = false;  // this run holds the folder's lock
};
int OpenFolder(std::string_view dos_dir, Folder* folder);

// The entry `name` (a plain file name, see IsPlainFileName) of the folder,
// letter case ignored, with its size (0 for a directory): kNoError when
// found; kFileNotFound when nothing is there (a missing folder included);
// another error when the look-up itself failed, for the caller not to take a
// file it could not see for an absent one.
struct FoundEntry {
  uint32_t size = 0;
  bool is_directory = false;
};
int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found);

// CreateForWriting of `name` in the folder (the host's default permissions
// for a new file); the folder's error (kPathNotFound: missing) for every
// name. For the many small files of a run, the folder is locked (at its first
// file, for the rest of the run; kAccessDenied when another run holds it)
// instead of each file.
int CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path);

// The host path a DOS path names, for messages: the directory resolved as an
// open would resolve it, or the mapped path when the directory is missing.
std::string HostPathFor(std::string_view dos_path);

// Small files of the programs' own, named by host path. Written whole, never
// through a symbolic link, and flushed to stable storage with their directory.
int WriteSmallFile(const std::string& host_path, std::string_view bytes);
// At most `max` bytes; kFileNotFound when there is no such file.
int ReadSmallFile(const std::string& host_path, size_t max, std::string* bytes);

}  // namespace host
