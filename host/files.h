// File handles over the seam, in the terms the programs use: DOS paths in,
// DOS error numbers out (0 for success), and the host path each one resolved
// to, for messages. Paths are mapped and looked up letter case ignored;
// nothing here stops the program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// What is known of an open file.
struct FileInfo {
  dev_t dev = 0;
  ino_t ino = 0;
  unsigned mode = 0;  // permission bits
  bool regular = false;
  uint64_t size = 0;  // 0 for anything but a regular file
};

// Opens an existing file for reading and tells what it is. A directory, FIFO
// or socket is refused with 5 (the open never waits for a writer).
int OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path);

// Creates a file, or opens the existing one that the path names (whatever
// its letter case) for writing from its start. Refused with 5 before anything
// is changed: a last component that is a symbolic link, a FIFO, socket or
// directory, a file without any write permission bit, a protected file (see
// below), a file another run holds locked. A regular file is locked for the
// rest of the run. With kTruncate it is then emptied; with kOverwrite it is
// not, and `*old_size` tells its size, for the caller to cut it to the bytes
// written (files rewritten with about the same contents run after run). With
// `mode` >= 0 a regular file gets exactly those permission bits; a device is
// never truncated and never has its mode changed.
enum class CreateHow { kTruncate, kOverwrite };
int CreateForWriting(std::string_view dos_path, int mode, CreateHow how, int* fd, uint64_t* old_size,
                     std::string* host_path);

// Opens an existing file for writing at its end, with the same refusals and
// the same lock.
int OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path);

// Reads up to `n` bytes; `*got` is 0 at the end of the file.
int ReadHandle(int fd, void* buf, size_t n, size_t* got);
// Writes all `n` bytes; a write that makes no progress is 101 ("Disk full").
int WriteHandle(int fd, const void* buf, size_t n);
int SeekHandle(int fd, uint64_t position);
int TruncateHandle(int fd, uint64_t size);
// Flushes the file's data to stable storage.
int SyncHandle(int fd);
int CloseHandle(int fd);
int HandleInfo(int fd, FileInfo* info);
// An exclusive lock held until the process ends; 5 when another holds it.
int LockHandle(int fd);
// A second descriptor of the same open file (it shares the lock).
int DuplicateHandle(int fd, int* copy);
// The permission bits of the open file `fd`; safe inside a signal handler.
int SetHandleMode(int fd, unsigned mode);

// Files no output of the run may be written over (device and inode, so links
// are caught): the inputs, the run's own outputs, and standard output and
// error when they are regular files. Devices are never protected.
// Takes the identities of standard output and error; call once at start.
void NoteStandardStreams();
// Bits telling which standard streams (1: output, 2: error) are the same
// regular file as `info`.
int StandardStreamsSharing(const FileInfo& info);
void Protect(const FileInfo& info);
// An input the run does not open: the file the path names now, if any. An
// error other than "no such file" is returned: the file is then unprotected.
int ProtectPath(std::string_view dos_path, FileInfo* info, bool* exists);
// Forgets every protected file (tests that run several cases in-process).
void ForgetProtectedFiles();

// Find-first: the entry that the path names, letter case ignored, with its
// size (0 for a directory). 0 when found; 2 when nothing is there (a missing
// folder included); another error when the look-up itself failed, for the
// caller not to take a file it could not see for an absent one.
struct FoundEntry {
  uint32_t size = 0;
  bool is_directory = false;
};
int FindFirst(std::string_view dos_path, FoundEntry* found);

// The same for many names of one folder, resolved once: a name that the
// folder's index rules out costs no system call and no path built.
struct Folder {
  std::string path;     // the resolved host path, ending in "/" (or empty)
  int error = 0;        // 3: no such folder, so nothing is in it
  int fd = -1;          // the folder held open: a name through it is a walk of one component
  bool locked = false;  // this run holds the folder's lock
};
int OpenFolder(std::string_view dos_dir, Folder* folder);
// `name` must be a plain file name (see IsPlainFileName).
int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found);
// CreateForWriting of `name` in the folder (the host's default permissions
// for a new file); the folder's error (3: missing) for every name. For the
// many small files of a run, the folder is locked (at its first file, for the
// rest of the run; 5 when another run holds it) instead of each file.
int CreateInFolder(Folder& folder, std::string_view name, CreateHow how, int* fd, uint64_t* old_size,
                   std::string* host_path);

// The host path a DOS path names, for messages: the directory resolved as an
// open would resolve it, or the mapped path when the directory is missing.
std::string HostPathFor(std::string_view dos_path);

// Small files of the programs' own, named by host path. Written whole, never
// through a symbolic link, and flushed to stable storage with their directory.
int WriteSmallFile(const std::string& host_path, std::string_view bytes);
// At most `max` bytes; 2 when there is no such file.
int ReadSmallFile(const std::string& host_path, size_t max, std::string* bytes);
// Safe inside a signal handler.
int RemoveFile(const char* host_path);

}  // namespace host
