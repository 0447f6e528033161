// SPDX-License-Identifier: MIT
#include "common/text_file.h"

#include <algorithm>
#include <cstring>

#include "common/pending_error.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/shift_jis.h"

namespace {

constexpr char kEndOfData = 0x1A;

// Refills an input buffer that has been read to its end.
void Fill(TextFile& f) {
  BufferedFile& b = f.file;
  // Unread bytes must not be overwritten, and once the end or a failure is noted no further read
  // is tried until the file is opened anew.
  if (b.pos < b.end || f.at_physical_end) return;
  size_t got = 0;
  int err = host::ReadHandle(b.handle, b.buffer.data(), b.buffer.size(), &got);
  b.pos = 0;
  b.end = got;
  if (err != host::kNoError) {
    FailFile(b, err);
    f.at_physical_end = true;
  } else if (got == 0) {
    f.at_physical_end = true;
  }
}

void Opened(TextFile& f, int err, int handle, FileState state, const std::string& host_path) {
  TakeOpened(f.file, err, handle, state, kTextBufferSize, host_path);
  f.at_physical_end = false;
}

// Output longer than the free space is split: with 10 bytes free and 25 to write, 10 are copied,
// the buffer is flushed, and the other 15 follow.
void Put(TextFile& f, std::string_view bytes) {
  BufferedFile& b = f.file;
  if (bytes.size() <= b.buffer.size() - b.pos) {  // the common case: a line that fits
    std::memcpy(b.buffer.data() + b.pos, bytes.data(), bytes.size());
    b.pos += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (b.pos == b.buffer.size()) {
      FlushBuffer(b);
      // A pending error abandons the rest of the bytes, except on an unchecked file, which goes on
      // writing.
      if (IOErrorPending() && !b.unchecked) return;
    }
    size_t n = std::min(bytes.size(), b.buffer.size() - b.pos);
    std::memcpy(b.buffer.data() + b.pos, bytes.data(), n);
    b.pos += n;
    bytes.remove_prefix(n);
  }
}

}  // namespace

void AssignStandardOutput(TextFile& f, int handle, size_t buffer_size, bool flush_each_write) {
  AssignStream(f.file, handle, buffer_size);
  f.flush_each_write = flush_each_write;
  f.discarded = false;
}

void OpenTextForReading(TextFile& f, std::string_view dos_path, host::PathStyle style) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::OpenForReading(dos_path, &handle, &f.file.info, &host_path, style);
  Opened(f, err, handle, FileState::kInput, host_path);
}

void CreateText(TextFile& f, std::string_view dos_path, int mode, host::PathStyle style) {
  if (IOErrorPending()) return;
  int handle = -1;
  uint64_t old_size = 0;
  std::string host_path;
  int err = host::CreateForWriting(dos_path, mode, &handle, &old_size, &host_path, style);
  Opened(f, err, handle, FileState::kOutput, host_path);
  // The earlier length lets closing cut off a leftover tail: 60 bytes written over a file of 100
  // leave 60.
  f.file.cut_at_close = old_size;
}

void CreateTextInFolder(TextFile& f, host::Folder& folder, std::string_view name) {
  if (IOErrorPending()) return;
  int handle = -1;
  uint64_t old_size = 0;
  // This is the file's own path, so Opened passes TakeOpened a string that is also a field of the
  // file it fills.
  std::string& host_path = f.file.path;  // reused from notice to notice
  int err = host::CreateInFolder(folder, name, &handle, &old_size, &host_path);
  Opened(f, err, handle, FileState::kOutput, host_path);
  f.file.cut_at_close = old_size;
}

void CreateWholeText(TextFile& f, std::string_view dos_path, int mode, host::WholeOutput* whole,
                     host::PathStyle style) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::CreateWholeOutput(dos_path, mode, whole, &handle, &host_path, style);
  Opened(f, err, handle, FileState::kOutput, host_path);
}

void CommitText(TextFile& f, host::WholeOutput* whole) { CommitFile(f.file, whole); }

void OpenTextForAppending(TextFile& f, std::string_view dos_path, host::PathStyle style) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::OpenForAppending(dos_path, &handle, &host_path, style);
  Opened(f, err, handle, FileState::kOutput, host_path);
}

void FlushText(TextFile& f) {
  if (f.discarded) return;
  FlushBuffer(f.file);
}

void SyncText(TextFile& f) { SyncFile(f.file); }

void DiscardText(TextFile& f) {
  f.discarded = true;
  // SyncText and CloseText do not look at the discarded flag, so the waiting bytes must go here as
  // well.
  f.file.pos = 0;
}

void CloseText(TextFile& f) { CloseFile(f.file); }

void WriteText(TextFile& f, std::string_view bytes) {
  if (f.discarded || !Usable(f.file, FileState::kOutput)) return;
  if (f.to_utf8) {
    std::string converted;
    // Each call is converted on its own, so a caller must not split a two-byte Shift JIS character
    // between two calls.
    host::AppendUtf8FromShiftJis(converted, bytes);
    Put(f, converted);
  } else {
    Put(f, bytes);
  }
  if (f.flush_each_write) FlushBuffer(f.file);
}

int PeekText(TextFile& f) {
  BufferedFile& b = f.file;
  if (!Usable(b, FileState::kInput)) return -1;
  Fill(f);
  // The 1A byte is left unconsumed, so later calls keep answering -1 even if more bytes follow it.
  if (b.pos >= b.end || b.buffer.data()[b.pos] == kEndOfData) return -1;
  return b.buffer.data()[b.pos];
}

// Never refills and does not test for 1A, so call it only after PeekText has returned a byte.
void AdvanceText(TextFile& f) {
  if (f.file.pos < f.file.end) ++f.file.pos;
}

bool TextEof(TextFile& f) {
  // A pending error counts as the end, so a loop that reads until TextEof stops after a failed
  // read.
  if (IOErrorPending()) return true;
  return PeekText(f) < 0;
}

// Bytes beyond the limit are still consumed: with max 3, "ABCDE" gives "ABC" and the next call
// starts on the following line. An empty result may be a blank line or the end; TextEof tells them
// apart.
std::string ReadLine(TextFile& f, size_t max) {
  std::string line;
  int c;
  while ((c = PeekText(f)) >= 0 && c != '\r' && c != '\n') {
    if (line.size() < max) line.push_back(static_cast<char>(c));
    AdvanceText(f);
  }
  if (c == '\r') {
    AdvanceText(f);
    // PeekText may refill here, so a CR LF pair divided between two buffer loads still counts as
    // one line end.
    if (PeekText(f) == '\n') AdvanceText(f);
  } else if (c == '\n') {
    AdvanceText(f);
  }
  return line;
}
