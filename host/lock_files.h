// SPDX-License-Identifier: MIT
// The run's locks, each taken on a lock file of the folder it guards: a file
// only the running account can open (mode 0600, its own, one link, opened
// without following a link), so that no other account that can merely read
// the board can hold a run off. A folder where no lock file can be made (no
// write permission, a read-only file system) is guarded by a lock on the file
// given instead, or (LockFolderFile) left to the caller. DOS error numbers
// out; nothing here stops the program.
#pragma once

#include <string>
#include <cstdint>
#include <string_view>

#include "host/case_index.h"

namespace host {

constexpr const char* kLockFileName = "uprank.lock";

// True for the lock file's name in any letter case: no output takes it.
bool IsLockFileName(std::string_view name);
// Takes the folder's lock for the rest of the process (once per folder);
// `fallback_fd` is locked instead where the folder can hold no lock file.
int LockFolder(const DirectoryHandle& dir, int fallback_fd);
// Whether this run holds the folder's lock already.
bool HoldsFolderLock(const DirectoryHandle& dir);
// Lets every folder lock go (tests that run several cases in-process).
void ForgetFolderLocks();
// Why the lock file `name` of the folder is none this account may take as
// its own (nullptr: it may, or there is none), asked without opening it.
const char* LockFileRefusal(const DirectoryHandle& dir, const std::string& name);
// Whether another holds the folder's lock now, asked without taking it.
int ProbeFolderLock(const DirectoryHandle& dir, int fallback_fd);

// The same, on the folder's lock file only: where the folder can hold none,
// `*no_room` is set and nothing is locked (or asked), for the caller to take
// a lock elsewhere or refuse.
int LockFolderFile(const DirectoryHandle& dir, bool* no_room);
int ProbeFolderLockFile(const DirectoryHandle& dir, bool* no_room);
// Notes `dir` as guarded by a lock this run holds on another folder's file.
void NoteFolderGuarded(const DirectoryHandle& dir);

// The steady clock in milliseconds, and a pause of `ms` milliseconds: for a
// run that waits for another run's lock.
uint64_t SteadyMilliseconds();
void PauseMilliseconds(unsigned ms);

}  // namespace host
