// SPDX-License-Identifier: MIT
// Opening files by DOS path, with the checks every input and output passes;
// folders held open by descriptor for the files of a run; the programs' own
// small files. DOS paths in, DOS error numbers out (kNoError for success, the
// reason from LastFailureReason), and the host path each one resolved to, for
// messages. Nothing here stops the program. One header for all of them:
#pragma once

#include "host/folders.h"      // folders held open, and a name looked up in one
#include "host/inputs.h"       // inputs and what protects them
#include "host/outputs.h"      // outputs and their refusals, what a dry run probes
#include "host/protected_files.h"  // the files and names no output may take
#include "host/small_files.h"  // the program's own small files
#include "host/whole_files.h"  // files that appear only whole
