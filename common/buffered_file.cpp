// SPDX-License-Identifier: MIT
#include "common/buffered_file.h"

#include <algorithm>
#include <vector>

#include "common/pending_error.h"
#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"

namespace {

std::vector<BufferedFile*> g_open_outputs;

// At a stop (not a signal): what waits in the buffers goes out, and an
// overwritten file is cut to it, so it holds exactly what was written.
void WriteOutOpenOutputs() {
  for (BufferedFile* f : g_open_outputs) {
    if (f->pos > 0 && host::WriteHandle(f->handle, f->buffer.data(), f->pos) == host::kNoError) f->written += f->pos;
    // At a stop nothing more can be said of a failure here.
    if (f->cut_at_close > f->written) (void)host::TruncateHandle(f->handle, f->written);
  }
  g_open_outputs.clear();
}

void Track(BufferedFile& f) {
  g_open_outputs.push_back(&f);
  host::AddFinalFlush(WriteOutOpenOutputs);
}

void Untrack(BufferedFile& f) { std::erase(g_open_outputs, &f); }

}  // namespace

void SizeBuffer(ByteBuffer& b, size_t n) {
  if (b.length == n) return;
  b.bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
  b.length = n;
}

void TakeOpened(BufferedFile& f, int err, int handle, FileState state, size_t buffer_size,
                const std::string& host_path) {
  if (err != host::kNoError) {
    SetIOError(err, host_path, host::LastFailureReason());
    return;
  }
  f.handle = handle;
  f.state = state;
  SizeBuffer(f.buffer, buffer_size);
  f.pos = f.end = 0;
  f.written = 0;
  f.cut_at_close = 0;
  f.sent_to_disk = 0;
  if (&f.path != &host_path) f.path = host_path;
  if (state == FileState::kOutput) Track(f);
}

void AssignStream(BufferedFile& f, int handle, size_t buffer_size) {
  f.handle = handle;
  f.state = FileState::kOutput;
  SizeBuffer(f.buffer, buffer_size);
  f.pos = f.end = 0;
  f.unchecked = true;
  f.last_error = 0;
  f.last_reason.clear();
}

void FailFile(BufferedFile& f, int err) {
  if (err == host::kNoError) return;
  if (f.unchecked) {
    if (f.last_error == 0) {
      f.last_error = err;
      f.last_reason = host::LastFailureReason();
    }
    return;
  }
  SetIOError(err, f.path, host::LastFailureReason());
}

void FailState(BufferedFile& f, FileState wanted) {
  if (f.state == FileState::kClosed) FailFile(f, host::Refuse(host::kFileNotOpen, "not open"));
  else if (wanted == FileState::kInput) FailFile(f, host::Refuse(host::kNotOpenForInput, "open for writing only"));
  else FailFile(f, host::Refuse(host::kNotOpenForOutput, "open for reading only"));
}

// A large output's bytes are sent on to the disk every few megabytes while
// the run goes on, so that the flush at its end waits for the last few only,
// not for all of them: the disk works while the run does.
constexpr uint64_t kSendToDiskBytes = 2u << 20;

void FlushBuffer(BufferedFile& f) {
  if (f.state != FileState::kOutput || f.pos == 0) return;
  int err = host::WriteHandle(f.handle, f.buffer.data(), f.pos);
  if (err == host::kNoError) f.written += f.pos;
  f.pos = 0;
  FailFile(f, err);
  if (err == host::kNoError && f.written - f.sent_to_disk >= kSendToDiskBytes) {
    host::StartWritingToDisk(f.handle);
    f.sent_to_disk = f.written;
  }
}

// Cuts an overwritten file to what was written, once.
void CutToWritten(BufferedFile& f) {
  if (f.cut_at_close <= f.written || IOErrorPending()) return;
  FailFile(f, host::TruncateHandle(f.handle, f.written));
  f.cut_at_close = 0;
}

void SyncFile(BufferedFile& f) {
  if (!Usable(f, FileState::kOutput)) return;
  FlushBuffer(f);
  CutToWritten(f);
  if (!IOErrorPending()) FailFile(f, host::SyncHandle(f.handle));
}

void CommitFile(BufferedFile& f, host::WholeOutput* whole) {
  SyncFile(f);
  if (!IOErrorPending()) FailFile(f, host::CommitWholeOutput(whole, f.handle));
}

void CloseFile(BufferedFile& f) {
  if (IOErrorPending()) return;
  if (f.state == FileState::kClosed) {
    FailFile(f, host::Refuse(host::kFileNotOpen, "not open"));
    return;
  }
  if (f.state == FileState::kOutput) {
    // A file overwritten in place that gets shorter is emptied first: cut
    // after the write, a run killed between the two would leave the new text
    // followed by the old one's tail.
    if (f.written == 0 && f.cut_at_close > f.pos) {
      FailFile(f, host::TruncateHandle(f.handle, 0));
      f.cut_at_close = 0;
    }
    FlushBuffer(f);
    Untrack(f);
    CutToWritten(f);
  }
  int err = host::CloseHandle(f.handle);
  f.state = FileState::kClosed;
  f.handle = -1;
  FailFile(f, err);
}
