// SPDX-License-Identifier: MIT
// Opening files by DOS path, with the checks every input and output passes;
// folders held open by descriptor for the files of a run; the programs' own
// small files. DOS paths in, DOS error numbers out (kNoError for success, the
// reason from LastFailureReason), and the host path each one resolved to, for
// messages. Names are looked up letter case ignored, always relative to a
// folder held open, so a folder swapped meanwhile changes nothing of where a
// run reads and writes. Nothing here stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_path.h"
#include "host/handles.h"
#include "host/protected_files.h"

namespace host {

// A folder resolved once and held open, for the names a run looks up or
// writes in it: a name that the folder's index rules out costs no system call.
// The folder is the directory part of a DOS text; what follows its last
// separator is `prefix`, put before every name (a folder text that ends in a
// lone lead byte names files in the folder above, as any path does).
// How a path text is read: as the configuration writes it (DOS separators and
// drives mapped, folders and names found whatever their letter case), or as a
// Linux argument (taken as it stands; `exact_name` false still finds the name
// whatever its letter case, in the folder as given).
struct PathStyle {
  bool dos = true;
  bool exact_name = false;
};
constexpr PathStyle kDosPath{true, false};
constexpr PathStyle kHostPath{false, true};
constexpr PathStyle kHostFolder{false, false};

struct Folder {
  std::string path;    // the resolved host path, ending in "/" (or empty)
  std::string prefix;  // bytes before every name looked up in it
  DirectoryHandle dir;
  int error = 0;        // kPathNotFound: no such folder, so nothing is in it
  bool locked = false;  // this run holds the folder's lock
  bool exact_name = false;
};
int OpenFolder(std::string_view dos_text, Folder* folder, PathStyle style = kDosPath);
void CloseFolder(Folder* folder);
// Whether the running account may make names in the folder (kNoError), or
// why not.
int CheckFolderWritable(const Folder& folder);

// Opens an existing regular file for reading and tells what it is; anything
// else (a directory, device, FIFO, socket) is refused with kAccessDenied, and
// so is a last-component symbolic link whose owner is neither the target's
// owner nor the running account (the rule of Linux's protected_symlinks).
int OpenForReading(std::string_view dos_path, int* fd, FileInfo* info, std::string* host_path,
                   PathStyle style = kDosPath);
int OpenInFolderForReading(const Folder& folder, std::string_view name, int* fd, FileInfo* info,
                           std::string* host_path);
// Whether OpenForReading would open the file now: its error (kNoError: yes),
// the file closed again at once.
int TryOpenForReading(std::string_view dos_path, PathStyle style = kDosPath);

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
int CreateForWriting(std::string_view dos_path, int mode, int* fd, uint64_t* old_size, std::string* host_path,
                     PathStyle style = kDosPath);

// CreateForWriting of `name` in the folder (the host's default permissions
// for a new file); the folder's error (kPathNotFound: missing) for every
// name. For the many small files of a run, the folder is locked (at its first
// file, for the rest of the run; kAccessDenied when another run holds it)
// instead of each file.
int CreateInFolder(Folder& folder, std::string_view name, int* fd, uint64_t* old_size, std::string* host_path);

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
  FileInfo new_info;       // the new file, once it has
  bool had_final = false;  // a regular file was under the name
  FileInfo final_info;     // what it was
  int final_fd = -1;       // held for its lock
};
int CreateWholeOutput(std::string_view dos_path, int mode, WholeOutput* out, int* fd, std::string* host_path,
                      PathStyle style = kDosPath);
// Gives the written and flushed file `fd` the final name, replacing what was
// there, and flushes the folder.
int CommitWholeOutput(WholeOutput* out, int fd);
// Signal-safe, for an output that is not committed: removes its temporary
// name, if it took one.
void DiscardWholeOutput(const WholeOutput& out);
// Signal-safe: removes what is under the final name when it is the new file
// committed; never a file that was there before the run.
void RemoveOutput(const WholeOutput& out);

// What a dry run asks of an output: every check CreateForWriting (or
// CreateInFolder) makes before it changes anything, made without changing
// anything or keeping a lock: the folder is there and writable, a file under
// the name is not refused, no other run holds it (or, in a folder, the
// folder's lock).
// `*host_path` names the file probed (the letter-case variant found), for
// the message.
int ProbeOutput(std::string_view dos_path, std::string* host_path, PathStyle style = kDosPath);
int ProbeInFolder(Folder& folder, std::string_view name);

// Opens an existing file for writing at its end, with the same refusals and
// the same lock.
int OpenForAppending(std::string_view dos_path, int* fd, std::string* host_path, PathStyle style = kDosPath);

// An input the run does not open, protected as the file the path names now,
// if any. An error other than "no such file" is returned: the file is then
// unprotected.
int ProtectPath(std::string_view dos_path, const char* as, FileInfo* info, bool* exists,
                PathStyle style = kDosPath);
// Reserves the name the path gives (the letter-case variant there, if any)
// in its folder, as `as`: no output takes it. Nothing to do where the folder
// is missing.
int ReservePath(std::string_view path, PathStyle style, std::string as);

// The entry `name` (a plain file name, see IsPlainFileName) of the folder,
// letter case ignored, with its size (0 for a directory): kNoError when
// found; kFileNotFound when nothing is there (a missing folder included, and
// a symbolic link that may not be followed); another error when the look-up
// itself failed, for the caller not to take a file it could not see for an
// absent one. One look-up for a file that is there, none mostly for one that
// is not.
struct FoundEntry {
  uint32_t size = 0;
  bool is_directory = false;
  std::string name;  // the entry's own name (the letter-case variant found)
};
int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found);

// FindInFolder's answer, for a thread other than the run's: from the folder's
// held index and system calls alone, nothing of the process changed (no
// pending error, no reason, no cache). kPeekUnsure for all but the plain
// answers (no such entry; an entry that is not a link, with its size): a link,
// a failed look-up, a folder with a name prefix or not open. `scratch` is the
// caller's own room for the names tried; `dir_fd` the folder's descriptor or
// the thread's own of the same folder (OpenFolderAgain: threads that share
// one contend for it in the kernel).
enum class Peek { kAbsent, kFound, kUnsure };
Peek PeekInFolder(const Folder& folder, int dir_fd, const CaseIndex& index, std::string_view name, uint32_t* size,
                  std::vector<std::string>* scratch);
// A second descriptor of the folder held (the same directory, whatever its
// path names now), or -1.
int OpenFolderAgain(const Folder& folder);

// Flushes the folder of the host path `host_path` to stable storage (a new
// name in it survives a power cut).
int SyncFolderOf(const std::string& host_path);

// The host path a DOS path names, for messages: the directory resolved as an
// open would resolve it, or the mapped path when the directory is missing.
std::string HostPathFor(std::string_view dos_path, PathStyle style = kDosPath);

// The program's own small files in a folder, never through a symbolic link.
// Reads at most `max` bytes of the regular file `name` and tells what it is;
// kFileNotFound when there is none, kAccessDenied for anything but a regular
// file.
int ReadFileInFolder(const Folder& folder, std::string_view name, size_t max, std::string* bytes, FileInfo* info);
// Writes the new file `name` whole or not at all: under no name or a
// temporary one first, flushed, then linked in under `name` and the folder
// flushed. Never over an existing file (kAccessDenied) unless `replace`, which
// renames it over the file there. `*info` tells the file written.
int WriteNewFileInFolder(const Folder& folder, std::string_view name, std::string_view bytes, unsigned mode,
                         bool replace, FileInfo* info);
// Removes `name` from the folder `dir_fd` only while it is the file `dev`,
// `ino` (signal-safe).
int RemoveFileIfSame(int dir_fd, const char* name, dev_t dev, ino_t ino);

}  // namespace host
