// SPDX-License-Identifier: MIT
// DOS path texts mapped onto host paths, and the folders of those paths
// found whatever the letter case of their names (as carried over from DOS).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_errors.h"

namespace host {

// "\" (not the second byte of a double-byte character) becomes "/", and a
// leading drive prefix such as "D:" is dropped. Native paths pass unchanged.
std::string HostPathFromDos(std::string_view dos_path);

// True for a text that names one entry of a directory and nothing else: not
// empty, not "." or "..", without any byte "/", ":" or NUL (even one that
// follows a lead byte), and without "\" outside a double-byte character.
bool IsPlainFileName(std::string_view name);

// A host path split at its last "/": `dir` keeps the "/" (or is empty for
// the current directory).
struct SplitPath {
  std::string dir;
  std::string name;
};
SplitPath SplitHostPath(std::string_view host_path);

// Resolves the directory part of a host path, letter case ignored where the
// path does not exist as written. Returns kNoError, or kPathNotFound when no
// such directory.
DosError ResolveDirectory(std::string_view host_dir, std::string* resolved);

// A folder held open by descriptor: every look-up, listing, open and create
// of a run's names happens relative to it, so a folder swapped for a link
// meanwhile changes nothing of where the run reads and writes.
struct DirectoryHandle {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t size = 0;  // the folder's own byte size, a hint of how many names it holds
  uid_t owner = 0;
};
// A symbolic link (a last component, or a folder on the way) is followed
// only when its owner is the target's owner or the running account (the rule
// of Linux's protected_symlinks): a link another account made lends nothing
// to a run.
bool MayFollow(const struct stat& link, const struct stat& target);
// Opens the resolved directory `resolved` (empty: the current one).
DosError OpenDirectoryHandle(const std::string& resolved, DirectoryHandle* dir);

// Forgets every directory resolved (ForgetDirectories forgets the indexes too).
void ForgetResolvedDirectories();
// Holds the folder `dir`, opened from `resolved`, for the rest of the run:
// every later open of `resolved`, and every resolution that led to it, is
// that folder (a second descriptor of it), never the path again.
DosError PinFolder(const std::string& resolved, const DirectoryHandle& dir);
bool IsPinnedFolder(const std::string& resolved);
// Lets go of every pinned folder (for tests of the host layer).
void UnpinFolders();
// From now on a folder opened by path that no pin holds is opened by `open`
// (a descriptor in `*fd`, or why not): root's run, once its folders are
// judged, reaches a folder made meanwhile only as judged.
using LaterOpen = DosError (*)(const std::string& resolved, int* fd);
void JudgeLaterOpens(LaterOpen open);
// The host path of `host_dir` with its letter case resolved as far as its
// folders exist, the rest as written: where a missing folder would be
// looked for. Resolve's answer.
DosError ResolveAsFar(std::string_view host_dir, std::string* partial);

}  // namespace host
