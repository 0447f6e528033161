// SPDX-License-Identifier: MIT
// The core under record files and text files: a handle, its state, one
// buffer, and the registry of open outputs whose buffers a stop writes out
// (so every record and line written before a failure stays written).
// Failures become the pending I/O error with the file's path, or, for an
// unchecked file (a standard stream), its own `last_error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/pending_error.h"
#include "host/files.h"

enum class FileState { kClosed, kInput, kOutput };

// A byte buffer that is not cleared when made: its memory is only taken as
// bytes are put in it (a large buffer for a small notice costs nothing).
struct ByteBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t length = 0;
  uint8_t* data() { return bytes.get(); }
  const uint8_t* data() const { return bytes.get(); }
  size_t size() const { return length; }
};
void SizeBuffer(ByteBuffer& b, size_t n);

struct BufferedFile {
  int handle = -1;
  FileState state = FileState::kClosed;
  ByteBuffer buffer;
  size_t pos = 0;            // input: next unread byte; output: bytes waiting
  size_t end = 0;            // input: bytes in the buffer
  uint64_t written = 0;      // output: bytes written out since it was opened
  uint64_t cut_at_close = 0;  // an overwritten file's old size: cut to `written`
  uint64_t sent_to_disk = 0;  // output: `written` when its write to disk was last started
  std::string path;          // the host path, for messages
  host::FileInfo info;       // an input as opened
  bool unchecked = false;    // failures go to `last_error`, not the pending error
  int last_error = 0;
  std::string last_reason;   // the host's reason for `last_error`
};

// Takes the result of an open: on success the file is ready in `state` with
// a buffer of `buffer_size` bytes (kept from file to file: a notice per user
// costs no allocation) and, for an output, tracked; otherwise `err` becomes
// the pending error.
void TakeOpened(BufferedFile& f, int err, int handle, FileState state, size_t buffer_size,
                const std::string& host_path);
// A standard stream as an unchecked output.
void AssignStream(BufferedFile& f, int handle, size_t buffer_size);

// Records a failure of this file.
void FailFile(BufferedFile& f, int err);
// Leaves kFileNotOpen (closed), kNotOpenForInput or kNotOpenForOutput.
void FailState(BufferedFile& f, FileState wanted);

// False while an error is pending; otherwise checks the state (see FailState).
inline bool Usable(BufferedFile& f, FileState wanted) {
  if (IOErrorPending() && !f.unchecked) return false;
  if (f.state == wanted) return true;
  FailState(f, wanted);
  return false;
}

// Writes out the bytes waiting in an output's buffer.
void FlushBuffer(BufferedFile& f);
// Writes out the buffer and flushes the file to stable storage.
void SyncFile(BufferedFile& f);
// Flushes an output that appears only whole to stable storage and gives it
// its name (host::CommitWholeOutput).
void CommitFile(BufferedFile& f, host::WholeOutput* whole);
// Writes out an output's buffer, cuts an overwritten file to its new length,
// and closes. Does nothing while an error is pending; kFileNotOpen for a
// closed file.
void CloseFile(BufferedFile& f);
