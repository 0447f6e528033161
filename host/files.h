// File handles over the seam, in the terms the programs use: DOS paths in,
// DOS error numbers out (0 for success). Paths are mapped and looked up
// letter case ignored; nothing here stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Opens an existing file for reading. A directory is refused with 5.
int OpenForReading(std::string_view dos_path, int* fd);

// Creates a file, or truncates the existing one that the path names
// (whatever its letter case). A file without any write permission bit, or one
// that is a protected input, is refused with 5 before anything is truncated.
// With `mode` >= 0 a regular file gets exactly those permission bits; a
// device is never truncated and never has its mode changed.
int CreateForWriting(std::string_view dos_path, int mode, int* fd);

// The same, but an existing file is not truncated: it is overwritten from
// its start and `*old_size` tells its size, for the caller to cut it to the
// bytes written (see TruncateHandle). Saves the truncation for files that
// are rewritten with about the same contents run after run.
int CreateForOverwriting(std::string_view dos_path, int* fd, uint64_t* old_size);
int TruncateHandle(int fd, uint64_t size);

// Opens an existing file for writing at its end, with the same refusals.
int OpenForAppending(std::string_view dos_path, int* fd);

// Reads up to `n` bytes; `*got` is 0 at the end of the file.
int ReadHandle(int fd, void* buf, size_t n, size_t* got);
// Writes all `n` bytes; a short write is 101 ("Disk full").
int WriteHandle(int fd, const void* buf, size_t n);
int SeekHandle(int fd, uint64_t position);
int CloseHandle(int fd);
int HandleSize(int fd, uint64_t* size);
// The permission bits of an open file, and whether it is a regular file.
int HandleMode(int fd, unsigned* mode, bool* regular);

// Permission bits of an existing file; `host_path` receives the path found,
// for a later SetHostFileMode (which is safe inside a signal handler).
int GetFileMode(std::string_view dos_path, unsigned* mode, std::string* host_path);
int SetHostFileMode(const char* host_path, unsigned mode);

// Files that CreateForWriting and OpenForAppending must never overwrite: the
// file the path names now (if any) is remembered by device and inode. An
// error other than "no such file" is returned: the file is then unprotected.
int ProtectFromOverwrite(std::string_view dos_path);
// Forgets every protected file (tests that run several cases in-process).
void ForgetProtectedFiles();

// Find-first: the entry that the path names, letter case ignored, with its
// size (0 for a directory). Never an error: false when nothing is found.
struct FoundEntry {
  uint32_t size = 0;
  bool is_directory = false;
};
bool FindFirst(std::string_view dos_path, FoundEntry* found);

}  // namespace host
