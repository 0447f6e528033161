// SPDX-License-Identifier: MIT
#include "common/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/pending_error.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"

namespace {

std::vector<BufferedFile*> g_open_outputs;

// Takes the result of the write in flight, if any: false when it failed;
// the bytes waiting behind it are then dropped, as a failed write drops its
// own (a file never gets bytes that follow bytes it lacks).
bool Settle(BufferedFile& f) {
  if (f.in_flight == 0) return true;
  const char* reason = "";
  const int err = AwaitIo(f.io, &reason);
  const size_t bytes = f.in_flight;
  f.in_flight = 0;
  if (err == host::kNoError) {
    f.written += bytes;
    return true;
  }
  f.pos = 0;
  FailFile(f, host::Refuse(err, reason));
  return false;
}

void StopIo(BufferedFile& f) {
  if (f.io == nullptr) return;
  if (f.state == FileState::kInput) DropReadAhead(f);
  else Settle(f);
  StopBackgroundIo(f.io);
  f.io = nullptr;
}

// The read of the buffer after this one: all of it but the room for one
// unit, kept for the bytes of a record left over.
void AskToReadAhead(BufferedFile& f) {
  f.in_flight = f.spare.size() - f.unit;
  SubmitRead(f.io, f.handle, f.spare.data(), f.in_flight);
}

// At a stop (not a signal): what waits in the buffers goes out, and an
// overwritten file is cut to it, so it holds exactly what was written.
void WriteOutOpenOutputs() {
  for (BufferedFile* f : g_open_outputs) {
    Settle(*f);
    if (f->pos > 0 && host::WriteHandle(f->handle, f->buffer.data(), f->pos) == host::kNoError) f->written += f->pos;
    if (f->cut_at_close > f->written) host::TruncateHandle(f->handle, f->written);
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
}

void FailFile(BufferedFile& f, int err) {
  if (err == host::kNoError) return;
  if (f.unchecked) {
    if (f.last_error == 0) f.last_error = err;
    return;
  }
  SetIOError(err, f.path, host::LastFailureReason());
}

void FailState(BufferedFile& f, FileState wanted) {
  if (f.state == FileState::kClosed) FailFile(f, host::Refuse(host::kFileNotOpen, "not open"));
  else if (wanted == FileState::kInput) FailFile(f, host::Refuse(host::kNotOpenForInput, "open for writing only"));
  else FailFile(f, host::Refuse(host::kNotOpenForOutput, "open for reading only"));
}

// The full buffer goes to the writer and the other one takes its place; a
// failure of the write before drops this one, as a failed write drops its own.
void HandOver(BufferedFile& f) {
  if (!Settle(f)) return;
  std::swap(f.buffer, f.spare);
  SubmitWrite(f.io, f.handle, f.spare.data(), f.pos);
  f.in_flight = f.pos;
  f.pos = 0;
}

void WriteBehind(BufferedFile& f) {
  if (f.state != FileState::kOutput || f.io != nullptr || f.pos != 0) return;
  f.io = StartBackgroundIo();
  if (f.io == nullptr) return;
  const size_t half = f.buffer.size() / 2;
  SizeBuffer(f.buffer, half);
  SizeBuffer(f.spare, half);
}

void ReadAhead(BufferedFile& f, size_t unit) {
  if (f.state != FileState::kInput || f.io != nullptr || f.pos != f.end || unit == 0) return;
  const size_t units = f.buffer.size() / 2 / unit;
  if (units == 0) return;
  f.io = StartBackgroundIo();
  if (f.io == nullptr) return;
  f.unit = unit;
  SizeBuffer(f.buffer, (units + 1) * unit);
  SizeBuffer(f.spare, (units + 1) * unit);
  f.pos = f.end = 0;
  AskToReadAhead(f);
}

bool TakeReadAhead(BufferedFile& f, size_t* got) {
  // Nothing in flight (the end was reached, or the file was positioned anew):
  // asked now.
  if (f.in_flight == 0) AskToReadAhead(f);
  const char* reason = "";
  const int err = AwaitIo(f.io, &reason, got);
  f.in_flight = 0;
  if (err != host::kNoError) {
    FailFile(f, host::Refuse(err, reason));
    return false;
  }
  const size_t have = f.end - f.pos;
  if (have > 0) {
    std::memmove(f.spare.data() + have, f.spare.data(), *got);
    std::memcpy(f.spare.data(), f.buffer.data() + f.pos, have);
  }
  std::swap(f.buffer, f.spare);
  f.pos = 0;
  f.end = have + *got;
  if (*got > 0) AskToReadAhead(f);
  return true;
}

void DropReadAhead(BufferedFile& f) {
  if (f.in_flight == 0) return;
  const char* reason = "";
  AwaitIo(f.io, &reason);
  f.in_flight = 0;
}

void FlushBuffer(BufferedFile& f) {
  if (f.state != FileState::kOutput || f.pos == 0) return;
  if (f.io != nullptr) {
    HandOver(f);
    return;
  }
  int err = host::WriteHandle(f.handle, f.buffer.data(), f.pos);
  if (err == host::kNoError) f.written += f.pos;
  f.pos = 0;
  FailFile(f, err);
}

void WriteOut(BufferedFile& f) {
  FlushBuffer(f);
  Settle(f);
}

// Cuts an overwritten file to what was written, once.
void CutToWritten(BufferedFile& f) {
  Settle(f);
  if (f.cut_at_close <= f.written || IOErrorPending()) return;
  FailFile(f, host::TruncateHandle(f.handle, f.written));
  f.cut_at_close = 0;
}

void SyncFile(BufferedFile& f) {
  if (!Usable(f, FileState::kOutput)) return;
  WriteOut(f);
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
    Settle(f);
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
  StopIo(f);
  int err = host::CloseHandle(f.handle);
  f.state = FileState::kClosed;
  f.handle = -1;
  FailFile(f, err);
}
