#include "common/text_file.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/open_outputs.h"
#include "host/files.h"

namespace {

void Track(TextFile& f) {
  if (f.state == FileState::kOutput) TrackOutput(&f, WriteOutBuffer<TextFile>);
}

constexpr char kEndOfData = 0x1A;

void Record(TextFile& f, int error) {
  if (error == 0) return;
  if (f.unchecked) {
    if (f.last_error == 0) f.last_error = error;
    return;
  }
  SetIOError(error);
}

bool Writable(TextFile& f) {
  if (IOErrorPending() && !f.unchecked) return false;
  if (f.state == FileState::kOutput) return true;
  Record(f, f.state == FileState::kClosed ? 103 : 105);
  return false;
}

bool Readable(TextFile& f) {
  if (IOErrorPending()) return false;
  if (f.state == FileState::kInput) return true;
  SetIOError(f.state == FileState::kClosed ? 103 : 104);
  return false;
}

// Refills an input buffer that has been read to its end.
void Fill(TextFile& f) {
  if (f.pos < f.end || f.at_physical_end) return;
  size_t got = 0;
  int err = host::ReadHandle(f.handle, f.buffer.data(), f.buffer.size(), &got);
  f.pos = 0;
  f.end = got;
  if (err != 0) {
    SetIOError(err);
    f.at_physical_end = true;
  } else if (got == 0) {
    f.at_physical_end = true;
  }
}

void Opened(TextFile& f, int err, int handle, FileState state) {
  if (err != 0) {
    SetIOError(err);
    return;
  }
  f.handle = handle;
  f.state = state;
  // The buffer is kept from file to file: a notice per user costs no allocation.
  if (f.buffer.size() != kTextBufferSize) f.buffer.assign(kTextBufferSize, 0);
  f.pos = f.end = 0;
  f.at_physical_end = false;
  f.written = 0;
  f.cut_at_close = 0;
}

}  // namespace

void AssignStandardOutput(TextFile& f, int handle, size_t buffer_size, bool flush_each_write,
                          bool unchecked) {
  f.handle = handle;
  f.state = FileState::kOutput;
  f.buffer.assign(buffer_size, 0);
  f.pos = f.end = 0;
  f.flush_each_write = flush_each_write;
  f.unchecked = unchecked;
  f.last_error = 0;
}

void ResetText(TextFile& f, std::string_view dos_path) {
  if (IOErrorPending()) return;
  int handle = -1;
  int err = host::OpenForReading(dos_path, &handle);
  Opened(f, err, handle, FileState::kInput);
}

void RewriteText(TextFile& f, std::string_view dos_path, int mode) {
  if (IOErrorPending()) return;
  int handle = -1;
  int err = host::CreateForWriting(dos_path, mode, &handle);
  Opened(f, err, handle, FileState::kOutput);
  Track(f);
}

void OverwriteText(TextFile& f, std::string_view dos_path) {
  if (IOErrorPending()) return;
  int handle = -1;
  uint64_t old_size = 0;
  int err = host::CreateForOverwriting(dos_path, &handle, &old_size);
  Opened(f, err, handle, FileState::kOutput);
  f.cut_at_close = old_size;
  Track(f);
}

void AppendText(TextFile& f, std::string_view dos_path) {
  if (IOErrorPending()) return;
  int handle = -1;
  int err = host::OpenForAppending(dos_path, &handle);
  Opened(f, err, handle, FileState::kOutput);
  Track(f);
}

void FlushText(TextFile& f) {
  if (f.state != FileState::kOutput || f.pos == 0) return;
  int err = host::WriteHandle(f.handle, f.buffer.data(), f.pos);
  if (err == 0) f.written += f.pos;
  f.pos = 0;
  Record(f, err);
}

void CloseText(TextFile& f) {
  if (IOErrorPending()) return;
  if (f.state == FileState::kClosed) {
    SetIOError(103);
    return;
  }
  if (f.state == FileState::kOutput) {
    FlushText(f);
    UntrackOutput(&f);
    if (f.cut_at_close > f.written && !IOErrorPending()) Record(f, host::TruncateHandle(f.handle, f.written));
  }
  int err = host::CloseHandle(f.handle);
  f.state = FileState::kClosed;
  f.handle = -1;
  Record(f, err);
}

void WriteText(TextFile& f, std::string_view bytes) {
  if (!Writable(f)) return;
  while (!bytes.empty()) {
    if (f.pos == f.buffer.size()) {
      FlushText(f);
      if (IOErrorPending() && !f.unchecked) return;
    }
    size_t n = std::min(bytes.size(), f.buffer.size() - f.pos);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), f.buffer.begin() + static_cast<std::ptrdiff_t>(f.pos));
    f.pos += n;
    bytes.remove_prefix(n);
  }
  if (f.flush_each_write) FlushText(f);
}

int PeekText(TextFile& f) {
  if (!Readable(f)) return -1;
  Fill(f);
  if (f.pos >= f.end || f.buffer[f.pos] == kEndOfData) return -1;
  return static_cast<unsigned char>(f.buffer[f.pos]);
}

void AdvanceText(TextFile& f) {
  if (f.pos < f.end) ++f.pos;
}

bool TextEof(TextFile& f) {
  if (IOErrorPending()) return true;
  return PeekText(f) < 0;
}

std::string ReadLine(TextFile& f, size_t max) {
  std::string line;
  int c;
  while ((c = PeekText(f)) >= 0 && c != '\r' && c != '\n') {
    if (line.size() < max) line.push_back(static_cast<char>(c));
    AdvanceText(f);
  }
  if (c == '\r') {
    AdvanceText(f);
    if (PeekText(f) == '\n') AdvanceText(f);
  } else if (c == '\n') {
    AdvanceText(f);
  }
  return line;
}
