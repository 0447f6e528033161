// SPDX-License-Identifier: MIT
// Folders held open by descriptor for the files of a run, and the look-up of
// a name in one: letter case ignored (the exact spelling first), always
// relative to the folder held, so a folder swapped meanwhile changes nothing
// of where a run reads and writes. DOS error numbers out (kNoError for
// success, the reason from LastFailureReason); nothing here stops the program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/case_index.h"
#include "host/dos_path.h"
#include "host/handles.h"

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
// OpenFolder's first half: the folder's path resolved (letter case) and its
// prefix, nothing opened.
int ResolveFolder(std::string_view dos_text, Folder* folder, PathStyle style);
// Whether the running account may make names in the folder (kNoError), or
// why not.
int CheckFolderWritable(const Folder& folder);
// Whether the running account may write the entry of the folder named by
// its prefix (any letter case), or make it where it is not there (kNoError),
// or why not.
int CheckMayWriteEntry(const Folder& folder);
// A second descriptor of the folder held (the same directory, whatever its
// path names now), or -1.
int OpenFolderAgain(const Folder& folder);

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
// pending error, no reason, no cache, no allocation for a short name).
// kUnsure for all but the plain answers (no such entry; an entry that is not
// a link, with its size): a link, a failed look-up, a folder with a name
// prefix or not open. `dir_fd` is the folder's descriptor or the thread's own
// of the same folder (OpenFolderAgain: threads that share one contend for it
// in the kernel).
enum class Peek { kAbsent, kFound, kUnsure };
Peek PeekInFolder(const Folder& folder, int dir_fd, const CaseIndex& index, std::string_view name, uint32_t* size);

// Flushes the folder of the host path `host_path` to stable storage (a new
// name in it survives a power cut).
int SyncFolderOf(const std::string& host_path);

// The host path a DOS path names, for messages: the directory resolved as an
// open would resolve it, or the mapped path when the directory is missing.
std::string HostPathFor(std::string_view dos_path, PathStyle style = kDosPath);

// For the host's own file modules.
// openat, again when a signal interrupts it.
int OpenAt(int dir_fd, const std::string& name, int flags, mode_t mode);
// Closes `h` and returns `err`.
int CloseFailing(int h, int err);
// A regular file of several links whose owner is not the running account:
// another account may have linked it there, so it is not the run's file
// (refused as an input, kAccessDenied as an output).
bool IsOthersHardLink(const struct stat& st);
constexpr const char* kOthersHardLink = "a file of several links owned by another account";
// Where the entry `name` of the folder lives: the exact name when it exists,
// else the first letter-case variant. `*exists` tells which; `*lst` then
// holds the entry's own status (a link not followed).
int LocateInFolder(const Folder& folder, const std::string& name, std::string* found, bool* exists,
                   struct stat* lst);
// The folder of a path, held for one call, the path's name its prefix.
struct OpenedPath {
  Folder folder;
  OpenedPath() = default;
  OpenedPath(const OpenedPath&) = delete;
  OpenedPath& operator=(const OpenedPath&) = delete;
  ~OpenedPath() { CloseFolder(&folder); }
};
// Opens the folder of the path; without it, `*host_path` names the path for
// the message.
int OpenPathFolder(std::string_view dos_path, PathStyle style, OpenedPath* p, std::string* host_path);

}  // namespace host
