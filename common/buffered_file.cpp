#include "common/buffered_file.h"

#include <algorithm>

#include "common/io_error.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"

namespace {

std::vector<BufferedFile*> g_open_outputs;

// At a stop (not a signal): what waits in the buffers goes out.
void WriteOutOpenOutputs() {
  for (BufferedFile* f : g_open_outputs)
    if (f->pos > 0) host::WriteHandle(f->handle, f->buffer.data(), f->pos);
  g_open_outputs.clear();
}

void Track(BufferedFile& f) {
  g_open_outputs.push_back(&f);
  host::AddFinalFlush(WriteOutOpenOutputs);
}

void Untrack(BufferedFile& f) { std::erase(g_open_outputs, &f); }

}  // namespace

void TakeOpened(BufferedFile& f, int err, int handle, FileState state, size_t buffer_size,
                const std::string& host_path) {
  if (err != host::kNoError) {
    SetIOError(err, host_path);
    return;
  }
  f.handle = handle;
  f.state = state;
  if (f.buffer.size() != buffer_size) f.buffer.assign(buffer_size, 0);
  f.pos = f.end = 0;
  f.written = 0;
  f.cut_at_close = 0;
  f.path = host_path;
  if (state == FileState::kOutput) Track(f);
}

void AssignStream(BufferedFile& f, int handle, size_t buffer_size) {
  f.handle = handle;
  f.state = FileState::kOutput;
  f.buffer.assign(buffer_size, 0);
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
  SetIOError(err, f.path);
}

bool Usable(BufferedFile& f, FileState wanted) {
  if (IOErrorPending() && !f.unchecked) return false;
  if (f.state == wanted) return true;
  if (f.state == FileState::kClosed) FailFile(f, host::kFileNotOpen);
  else FailFile(f, wanted == FileState::kInput ? host::kNotOpenForInput : host::kNotOpenForOutput);
  return false;
}

void FlushBuffer(BufferedFile& f) {
  if (f.state != FileState::kOutput || f.pos == 0) return;
  int err = host::WriteHandle(f.handle, f.buffer.data(), f.pos);
  if (err == host::kNoError) f.written += f.pos;
  f.pos = 0;
  FailFile(f, err);
}

void SyncFile(BufferedFile& f) {
  if (!Usable(f, FileState::kOutput)) return;
  FlushBuffer(f);
  if (!IOErrorPending()) FailFile(f, host::SyncHandle(f.handle));
}

void CloseFile(BufferedFile& f) {
  if (IOErrorPending()) return;
  if (f.state == FileState::kClosed) {
    FailFile(f, host::kFileNotOpen);
    return;
  }
  if (f.state == FileState::kOutput) {
    FlushBuffer(f);
    Untrack(f);
    if (f.cut_at_close > f.written && !IOErrorPending()) FailFile(f, host::TruncateHandle(f.handle, f.written));
  }
  int err = host::CloseHandle(f.handle);
  f.state = FileState::kClosed;
  f.handle = -1;
  FailFile(f, err);
}
