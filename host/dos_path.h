// SPDX-License-Identifier: MIT
// DOS path texts mapped onto host paths, and the letter-case lookup that
// finds files carried over from DOS whatever the case of their names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
int ResolveDirectory(std::string_view host_dir, std::string* resolved);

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
// Opens the resolved directory `resolved` (empty: the current one).
int OpenDirectoryHandle(const std::string& resolved, DirectoryHandle* dir);

// Looks for an entry of the folder whose name equals `name` but for ASCII
// letter case, the exact name itself excepted (the caller tried that first).
// The first such name in byte order wins. kNoError when found, kFileNotFound
// when there is none, another error when the folder could not be examined
// (there may be one).
int FindCaseVariant(const DirectoryHandle& dir, std::string_view name, std::string* found);

// The names under which `name` may be in the folder, in the order a look-up
// takes them (the name as asked first, then its letter-case variants in byte
// order), from the folder's index: empty when it is surely not there. Without
// an index (the listing failed) `*names` is empty and the listing's error is
// returned: the caller looks the name up itself.
int CandidateNames(const DirectoryHandle& dir, std::string_view name, std::vector<std::string>* names);

// A folder's index, kept alive for whoever holds it: a look-ahead thread asks
// it while the run goes on. It is only read once listed, so it may be asked
// from any thread as long as no name is noted in it (NoteCreated) meanwhile.
struct CaseIndex;
std::shared_ptr<const CaseIndex> PinCaseIndex(const DirectoryHandle& dir);
bool IndexListed(const CaseIndex& index);
// How many names the listing found.
uint64_t NamesListed(const CaseIndex& index);
// CandidateNames from a held index; touches nothing else of the process.
int CandidateNamesIn(const CaseIndex& index, std::string_view name, std::vector<std::string>* names);

// True when no entry of the folder can be `name` in any letter case;
// answered from the folder's index (one listing per run), so it costs no
// system call. False when unsure.
bool SurelyAbsent(const DirectoryHandle& dir, std::string_view name);

// Tells the look-up that `name` now exists in the folder (it was just created).
void NoteCreated(const DirectoryHandle& dir, std::string_view name);

// Forgets every cached directory (tests that change directories in-process).
void ForgetDirectories();

}  // namespace host
