// SPDX-License-Identifier: MIT
// Files no output of the run may be written over, by device and inode so that
// links are caught: the inputs, the run's own outputs, and standard output
// and error when they are regular files. Devices are never protected.
#pragma once

#include <string>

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
// Forgets every protected file (tests that run several cases in-process).
void ForgetProtectedFiles();

}  // namespace host
