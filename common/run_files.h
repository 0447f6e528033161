// SPDX-License-Identifier: MIT
// The files of a run, taken the same way by both programs:
// - the start: standard descriptors secured, the error stream set up, the
//   standard streams' identities noted, the termination handlers installed;
// - inputs: opened or the program stops ("not found"), then protected;
// - outputs: created or the program stops, then registered, so that no later
//   output of the run can be the same file;
// - finishing: flushed to stable storage, checked, closed, checked.
//
// When a check is needed: every file operation does nothing while an error is
// pending, so a run checks (xCheckIO) only where it must not go on with a
// failure behind it: before anything leaves the program that the failure
// would make false (a report line, a message), before a loop's next turn when
// a failed read would not advance it, and at the end. Every function here that
// takes a file stops the program on failure.
//
// Which functions can end the run: those whose name starts with x, and no
// other (as toybox's xopen: it succeeds or the program ends). They are the
// stops of common/error_report.h (xCheckIO, xCheckResult, xCheckRefusal,
// xErrorHalt, xNotFoundHalt, xCheckStandardOutput, and xWriteErrOut with the
// messages written through it: a failed error stream ends the run with its
// number), host/process's termination primitives (xTerminate, xRunError,
// xExitNow), and every function that calls one of them: those here, the
// programs' start (xLoadSettings, xReadCommandLine, xBecomeBoardOwner), their
// files (xOpenChangeLog and the log's other steps, xNoticeName, xLockUserFile,
// xProtectUserFile, xInstallCopy, xCheckConfiguration), up to xRunUpdater and
// xRunExporter. A function that comes to call one takes the prefix, and so do
// its callers. Only what the ending itself runs (the exit handlers, the signal
// handlers) keeps its name: nothing else calls it. Nothing under host/ stops
// but its primitives; every other file operation leaves a pending error, and a
// look-up asked from inside another routine (the profile probe of the rules)
// answers and leaves its error pending, never stopping there. Helper threads
// never stop the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error_report.h"
#include "common/record_file.h"
#include "common/text_file.h"
#include "host/files.h"

// The start both programs share, before anything else they do.
void StartRun(const StreamOptions& streams);

// Opens an input of records or stops with "not found." (kFileNotFound) naming
// `dos_path`; then protects it (xProtectInput) as `as` ("the same file as the
// user file", a text that lives for the whole run).
void xOpenInputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, const char* as,
                      host::PathStyle style = host::kDosPath);
// Opens a text input or stops with BEL, `shown_name`, " not found." (status
// kFileNotFound); then protects it.
// The same for the file `name` of a folder held open; `dos_path` is how the
// configuration names it, for the message.
void xOpenInputRecordsIn(RecordFile& f, const host::Folder& folder, std::string_view name, std::string_view dos_path,
                        size_t record_size, const char* as);
void xOpenInputText(TextFile& f, std::string_view path, std::string_view shown_name, const char* as,
                   host::PathStyle style = host::kDosPath);
// No output of the run is ever written over the open input `info`, nor
// takes its name in another letter case; an input that is standard output or
// error stops the program with kAccessDenied, nothing written to it.
void xProtectInput(const host::FileInfo& info, const std::string& host_path, const char* as);

// Creates an output that appears only whole or stops the program; then
// registers it, and the file under its name as well, and reserves its name
// (`as`: why another output may not take it). At every ending but a complete
// run's (failures and signals included) a new file that did not take its name
// is dropped. A copy of records replaces an earlier one: that is removed as
// soon as the new file exists, and the run's own once committed goes at a
// failure too, so that a failed run leaves no copy to be taken for a good one;
// nothing else that was there before the run is removed.
void xCreateOutputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode,
                         host::WholeOutput* whole, const char* as);
void xCreateWholeOutputText(TextFile& f, std::string_view dos_path, int mode, host::WholeOutput* whole,
                           host::PathStyle style = host::kDosPath);
// The whole outputs stay as they are at the ending that follows, whatever
// its status (a run that installs nothing keeps its copy).
void KeepWholeOutputs();
// Creates a text output written in place, or stops; then registers it.
void xCreateOutputText(TextFile& f, std::string_view dos_path, int mode = -1, host::PathStyle style = host::kDosPath);
// Opens an existing text output at its end or stops; then registers it.
void xAppendOutputText(TextFile& f, std::string_view dos_path, host::PathStyle style = host::kDosPath);
// Takes the identity of the open output `f`; stops the program if it cannot.
void xRegisterOutput(const BufferedFile& f);

// Flushes an output to stable storage and closes it; stops on failure.
void xFinishOutput(TextFile& f);
// The same for an output that appears only whole: it takes its name.
void xFinishWholeOutput(RecordFile& f, host::WholeOutput* whole);
void xFinishWholeOutput(TextFile& f, host::WholeOutput* whole);
// Closes an input; stops on failure.
void xFinishInput(RecordFile& f);

// The permission bits of a copy of files with `source_bits`: never more
// readable than they, never unwritable by its owner, no execute or set-id bits.
unsigned CopyMode(unsigned source_bits);
