// SPDX-License-Identifier: MIT
// An --install that ends before its copy is in place (a failure, a signal, a
// pager quit on the report) says so in one line as it ends, so that nobody
// takes the night for done: "uprank: --install cut short: nothing installed;
// PATH is as it was". Not said where the ending says it already (status 1,
// 75, or 99 for a night skipped), nor once the user file's name holds another
// file than the run read.
#pragma once

#include <string>

#include "host/files.h"

// From the start of an --install's run, for the user file at `host_path`.
void ArmCutShortNote(const std::string& host_path);
// The user file as the run opened it: `name` in the folder `dir_fd`, shown as
// `host_path`.
void NoteUserFileRead(int dir_fd, const std::string& host_path, const std::string& name,
                      const host::FileInfo& read);
