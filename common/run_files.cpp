// SPDX-License-Identifier: MIT
#include "common/run_files.h"

#include "common/pending_error.h"
#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/process.h"

namespace {

// The whole outputs of the run, for the clean-up (signal-safe: read only).
struct PendingOutput {
  const host::WholeOutput* whole;
  bool remove_committed;
};
constexpr int kMaxWholeOutputs = 4;
PendingOutput g_pending[kMaxWholeOutputs];
volatile int g_pending_count = 0;
volatile bool g_keep = false;

// At every ending but a complete run's: a new file that did not take its
// name is dropped; with `remove_committed`, the run's own new file too once it
// has. A file that was there before the run is never removed here.
void DropUnfinishedOutputs() {
  if ((host::termination.exit_code == 0 && !host::termination.by_signal) || g_keep) return;
  for (int i = 0; i < g_pending_count; ++i) {
    const PendingOutput& p = g_pending[i];
    host::DiscardWholeOutput(*p.whole);
    if (p.remove_committed) host::RemoveOutput(*p.whole);
  }
}

// One more than the room is a fault of the program's own, said at once
// rather than left out of the clean-up.
void Track(const host::WholeOutput* whole, bool remove_committed) {
  if (g_pending_count == kMaxWholeOutputs) host::AbortWith("whole outputs past their room\n");
  g_pending[g_pending_count] = {whole, remove_committed};
  g_pending_count = g_pending_count + 1;
}

// A whole output just created: tracked for the clean-up (its new file may
// already have a temporary name), checked, and registered with the file
// under its name; its name is reserved from now on, as `as`.
void xRegisterWholeOutput(const BufferedFile& f, const host::WholeOutput* whole, bool remove_committed,
                         std::string as) {
  Track(whole, remove_committed);
  xCheckIO();
  xRegisterOutput(f);
  if (whole->had_final) host::Protect(whole->final_info, "the same file as " + f.path);
  if (!whole->direct) host::ReserveName(whole->dir_dev, whole->dir_ino, whole->name, std::move(as));
}

}  // namespace

void StartRun(const StreamOptions& streams) {
  host::SecureStandardDescriptors();
  InitErrorStream(streams);
  host::NoteStandardStreams();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  host::AddUndo(DropUnfinishedOutputs);
}

namespace {

// Whatever kept an input from opening, the old host said "not found": the
// pending error becomes that message, naming `host_path` and why.
void xHaltIfNotOpened(std::string_view shown_name, const std::string& host_path) {
  if (!IOErrorPending()) return;
  const std::string reason = PendingErrorReason();
  IOResult();
  xNotFoundHalt(shown_name, host_path, reason);
}

}  // namespace

void xOpenInputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, const char* as,
                      host::PathStyle style) {
  OpenRecordsForReading(f, dos_path, record_size, style);
  if (IOErrorPending()) xHaltIfNotOpened(dos_path, host::HostPathFor(dos_path, style));
  xProtectInput(f.file.info, f.file.path, as);
}

void xOpenInputRecordsIn(RecordFile& f, const host::Folder& folder, std::string_view name, std::string_view dos_path,
                        size_t record_size, const char* as) {
  OpenRecordsInFolder(f, folder, name, record_size);
  xHaltIfNotOpened(dos_path, PendingErrorPath());
  xProtectInput(f.file.info, f.file.path, as);
}

void xOpenInputText(TextFile& f, std::string_view path, std::string_view shown_name, const char* as,
                   host::PathStyle style) {
  OpenTextForReading(f, path, style);
  if (IOErrorPending()) xHaltIfNotOpened(shown_name, host::HostPathFor(path, style));
  xProtectInput(f.file.info, f.file.path, as);
}

void xProtectInput(const host::FileInfo& info, const std::string& host_path, const char* as) {
  host::Protect(info, as);
  // A name in another letter case beside it is the same file to the old host.
  xCheckResult(host::ReservePath(host_path, host::kHostPath, as), host_path);
  int streams = host::StandardStreamsSharing(info);
  if (streams == 0) return;
  // Writing the report or a message there would change the input itself.
  DiscardText(StdOut());
  if (streams & 2) DiscardText(ErrOut());
  xCheckRefusal(host::kAccessDenied, host_path, streams & 1 ? "the same file as standard output" : "the same file as standard error");
}

void xCreateOutputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode,
                         host::WholeOutput* whole, const char* as) {
  whole->drop_earlier = true;
  CreateRecords(f, dos_path, record_size, mode, whole);
  xRegisterWholeOutput(f.file, whole, true, as);
}

void KeepWholeOutputs() { g_keep = true; }

void xCreateWholeOutputText(TextFile& f, std::string_view dos_path, int mode, host::WholeOutput* whole,
                           host::PathStyle style) {
  CreateWholeText(f, dos_path, mode, whole, style);
  xRegisterWholeOutput(f.file, whole, false, "the same file as " + f.file.path);
}

void xCreateOutputText(TextFile& f, std::string_view dos_path, int mode, host::PathStyle style) {
  CreateText(f, dos_path, mode, style);
  xCheckIO();
  xRegisterOutput(f.file);
}

void xAppendOutputText(TextFile& f, std::string_view dos_path, host::PathStyle style) {
  OpenTextForAppending(f, dos_path, style);
  xCheckIO();
  xRegisterOutput(f.file);
}

void xRegisterOutput(const BufferedFile& f) {
  host::FileInfo info;
  xCheckResult(host::HandleInfo(f.handle, &info), f.path);
  host::Protect(info, "the same file as " + f.path);
}

void xFinishWholeOutput(RecordFile& f, host::WholeOutput* whole) {
  CommitRecords(f, whole);
  CloseRecords(f);
  xCheckIO();
}

void xFinishWholeOutput(TextFile& f, host::WholeOutput* whole) {
  CommitText(f, whole);
  CloseText(f);
  xCheckIO();
}

void xFinishOutput(TextFile& f) {
  SyncText(f);
  CloseText(f);
  xCheckIO();
}

void xFinishInput(RecordFile& f) {
  CloseRecords(f);
  xCheckIO();
}

unsigned CopyMode(unsigned source_bits) { return (source_bits & 0666) | 0200; }
