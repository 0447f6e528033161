// SPDX-License-Identifier: MIT
// Creating and opening the outputs of a run, with their refusals: a link, a
// FIFO, a directory, a file without write bits, an input or another output,
// a name another file of the run has taken, a file another run holds locked;
// and what a dry run asks of an output. DOS error numbers out; nothing here
// stops the program.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/folders.h"
#include "host/handles.h"

namespace host {

// The process's umask (read once).
unsigned UmaskBits();

// Creates a file, or opens the existing one that the path names (whatever
// its letter case) for writing from its start. Refused with kAccessDenied
// before anything is changed: a last component that is a symbolic link, a
// FIFO, socket or directory, a file without any write permission bit, a
// protected file, a file another run holds locked. A regular file is locked
// for the rest of the run. An existing file is not emptied: `*old_size` tells
// its size, for the caller to cut it to the bytes written (files rewritten
// with about the same contents run after run). With `mode` >= 0 a regular
// file gets exactly those permission bits; a device is never truncated and
// never has its mode changed. A new file always gets its owner's write bit,
// whatever the umask: the run's own files stay rewritable.
DosError CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path,
                     PathStyle style = kDosPath);

// CreateForWriting of `name` in the folder (the host's default permissions
// for a new file); the folder's error (kPathNotFound: missing) for every
// name. For the many small files of a run, the folder is locked (at its first
// file, for the rest of the run; kAccessDenied when another run holds it)
// instead of each file.
DosError CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path);

// What a dry run asks of an output: every check CreateForWriting (or
// CreateInFolder) makes before it changes anything, made without changing
// anything or keeping a lock: the folder is there and writable, a file under
// the name is not refused, no other run holds it (or, in a folder, the
// folder's lock).
// `*host_path` names the file probed (the letter-case variant found), for
// the message.
DosError ProbeOutput(std::string_view dos_path, std::string* host_path, PathStyle style = kDosPath);
// ProbeInFolder also tells whether a file is there under the name and its
// size (cut to 32 bits, as a folder's listing tells it; 0 for none).
struct ProbedFile {
  bool there = false;
  uint32_t size = 0;
};
DosError ProbeInFolder(Folder& folder, std::string_view name, ProbedFile* probed);

// Opens an existing file for writing at its end, with the same refusals and
// the same lock.
DosError OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path, PathStyle style = kDosPath);

// For the whole outputs: the steps every output takes.
constexpr int kOutputFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
// The checks an existing output passes once open, before a byte of it
// changes; with `lock_dir`, a regular file is guarded by that folder's lock
// (host/lock_files.h). `h` is closed on refusal.
DosError AcceptOutput(int h, const DirectoryHandle* lock_dir, FileInfo* info);
// The descriptor `h` made ready as an output, or closed and refused; with
// `lock_dir`, under that folder's lock.
DosError PrepareOutput(int h, bool created, const DirectoryHandle* lock_dir, int mode, uint64_t* old_size);
// An output open that met a link or a FIFO without a reader: refused.
DosError OutputOpenError(int e);
// The longest name of a folder's entry (NAME_MAX).
constexpr size_t kLongestName = 255;
// A name another file of the run has taken, in any letter case, the
// program's temporary names, and a name too long for a folder: refused.
DosError RefuseReserved(const Folder& folder, std::string_view name);
// An output path that ends in a separator names a folder, not a file.
DosError RefuseNoFileName();

}  // namespace host
