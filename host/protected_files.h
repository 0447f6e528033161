// SPDX-License-Identifier: MIT
// Files no output of the run may be written over, by device and inode so that
// links are caught: the inputs, the run's own outputs, and standard output
// and error when they are regular files. Devices are never protected.
#pragma once

#include <string>
#include <string_view>

#include "host/handles.h"

namespace host {

// Takes the identities of standard output and error; call once at start.
void NoteStandardStreams();
// Bits telling which standard streams (1: output, 2: error) are the same
// regular file as `info`.
int StandardStreamsSharing(const FileInfo& info);
// `as` says what the file is to the run, for a refusal's reason: "the same
// file as the user file".
void Protect(const FileInfo& info, std::string as);
// Why no output may be written over `info` (nullptr: it may).
const char* ProtectedAs(const FileInfo& info);
// A name of a folder (by the folder's identity) that one file of the run
// takes: no other output may have it in any letter case, even before a file
// is there (the copy is written under no name and takes its name at the end).
void ReserveName(dev_t dir_dev, ino_t dir_ino, std::string_view name, std::string as);
// Why no output may take `name` in the folder (nullptr: it may); with the
// folder's `dir_fd`, a spelling that is a file of its own is said as such.
const char* ReservedAs(dev_t dir_dev, ino_t dir_ino, std::string_view name, int dir_fd = -1);
// Forgets every protected file (tests that run several cases in-process).
void ForgetProtectedFiles();

}  // namespace host
