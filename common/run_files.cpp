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
void RegisterWholeOutput(const BufferedFile& f, const host::WholeOutput* whole, bool remove_committed,
                         std::string as) {
  Track(whole, remove_committed);
  CheckIO();
  RegisterOutput(f);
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
void HaltIfNotOpened(std::string_view shown_name, const std::string& host_path) {
  if (!IOErrorPending()) return;
  const std::string reason = PendingErrorReason();
  IOResult();
  NotFoundHalt(shown_name, host_path, reason);
}

}  // namespace

void OpenInputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, const char* as,
                      host::PathStyle style) {
  OpenRecordsForReading(f, dos_path, record_size, style);
  if (IOErrorPending()) HaltIfNotOpened(dos_path, host::HostPathFor(dos_path, style));
  ProtectInput(f.file.info, f.file.path, as);
}

void OpenInputRecordsIn(RecordFile& f, const host::Folder& folder, std::string_view name, std::string_view dos_path,
                        size_t record_size, const char* as) {
  OpenRecordsInFolder(f, folder, name, record_size);
  HaltIfNotOpened(dos_path, PendingErrorPath());
  ProtectInput(f.file.info, f.file.path, as);
}

void OpenInputText(TextFile& f, std::string_view path, std::string_view shown_name, const char* as,
                   host::PathStyle style) {
  OpenTextForReading(f, path, style);
  if (IOErrorPending()) HaltIfNotOpened(shown_name, host::HostPathFor(path, style));
  ProtectInput(f.file.info, f.file.path, as);
}

void ProtectInput(const host::FileInfo& info, const std::string& host_path, const char* as) {
  host::Protect(info, as);
  // A name in another letter case beside it is the same file to the old host.
  CheckResult(host::ReservePath(host_path, host::kHostPath, as), host_path);
  int streams = host::StandardStreamsSharing(info);
  if (streams == 0) return;
  // Writing the report or a message there would change the input itself.
  DiscardText(StdOut());
  if (streams & 2) DiscardText(ErrOut());
  CheckRefusal(host::kAccessDenied, host_path, streams & 1 ? "the same file as standard output" : "the same file as standard error");
}

void CreateOutputRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode,
                         host::WholeOutput* whole, const char* as) {
  whole->drop_earlier = true;
  CreateRecords(f, dos_path, record_size, mode, whole);
  RegisterWholeOutput(f.file, whole, true, as);
}

void KeepWholeOutputs() { g_keep = true; }

void CreateWholeOutputText(TextFile& f, std::string_view dos_path, int mode, host::WholeOutput* whole,
                           host::PathStyle style) {
  CreateWholeText(f, dos_path, mode, whole, style);
  RegisterWholeOutput(f.file, whole, false, "the same file as " + f.file.path);
}

void CreateOutputText(TextFile& f, std::string_view dos_path, int mode, host::PathStyle style) {
  CreateText(f, dos_path, mode, style);
  CheckIO();
  RegisterOutput(f.file);
}

void AppendOutputText(TextFile& f, std::string_view dos_path, host::PathStyle style) {
  OpenTextForAppending(f, dos_path, style);
  CheckIO();
  RegisterOutput(f.file);
}

void RegisterOutput(const BufferedFile& f) {
  host::FileInfo info;
  CheckResult(host::HandleInfo(f.handle, &info), f.path);
  host::Protect(info, "the same file as " + f.path);
}

void FinishWholeOutput(RecordFile& f, host::WholeOutput* whole) {
  CommitRecords(f, whole);
  CloseRecords(f);
  CheckIO();
}

void FinishWholeOutput(TextFile& f, host::WholeOutput* whole) {
  CommitText(f, whole);
  CloseText(f);
  CheckIO();
}

void FinishOutput(TextFile& f) {
  SyncText(f);
  CloseText(f);
  CheckIO();
}

void FinishInput(RecordFile& f) {
  CloseRecords(f);
  CheckIO();
}

unsigned CopyMode(unsigned source_bits) { return (source_bits & 0666) | 0200; }
