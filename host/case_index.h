// SPDX-License-Identifier: MIT
// A folder's index of names by letter case, from one listing of it: whether
// a name may be there in any letter case, and under which forms to look for
// it, so that most look-ups (users without a profile) cost no system call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/dos_errors.h"
#include "host/dos_path.h"

namespace host {

// The forms under which a name may be in a folder, in the order a look-up
// takes them: the name as asked first, then its letter-case variants in byte
// order (all capitals, the mixed ones, all small letters). Short names stay
// inside the strings: no allocation. `more`: further forms may follow those
// held (more than NameForms holds, or too many to try): when none of these
// is there, the caller looks the name up itself.
constexpr int kMostForms = 8;
struct NameForms {
  std::string name[kMostForms];
  int count = 0;
  bool more = false;
};

// Looks for an entry of the folder whose name equals `name` but for ASCII
// letter case, the exact name itself excepted (the caller tried that first).
// The first such name in byte order wins. kNoError when found, kFileNotFound
// when there is none, another error when the folder could not be examined
// (there may be one).
DosError FindCaseVariant(const DirectoryHandle& dir, std::string_view name, std::string* found);

// The forms under which `name` may be in the folder, from the folder's
// index: none when it is surely not there. Without an index (the listing
// failed) there are none and the listing's error is returned.
DosError CandidateNames(const DirectoryHandle& dir, std::string_view name, NameForms* forms);

// A folder's index, kept alive for whoever holds it: a look-ahead thread asks
// it while the run goes on. It is only read once listed, so it may be asked
// from any thread as long as no name is noted in it (NoteCreated) meanwhile.
struct CaseIndex;
std::shared_ptr<const CaseIndex> PinCaseIndex(const DirectoryHandle& dir);
bool IndexListed(const CaseIndex& index);
// How many names the listing found.
uint64_t NamesListed(const CaseIndex& index);
// CandidateNames from a held index; touches nothing else of the process.
DosError CandidateNamesIn(const CaseIndex& index, std::string_view name, NameForms* forms);

// True when no entry of the folder can be `name` in any letter case;
// answered from the folder's index (one listing per run), so it costs no
// system call. False when unsure.
bool SurelyAbsent(const DirectoryHandle& dir, std::string_view name);

// True when the folder has been listed for its index already (a later
// look-up costs no listing).
bool IndexHeld(const DirectoryHandle& dir);

// Tells the look-up that `name` now exists in the folder (it was just created).
void NoteCreated(const DirectoryHandle& dir, std::string_view name);

// Forgets every cached directory and index (tests that change directories
// in-process).
void ForgetDirectories();

}  // namespace host
