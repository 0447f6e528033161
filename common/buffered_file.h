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
#include "common/background_io.h"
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
  std::string path;          // the host path, for messages
  host::FileInfo info;       // an input as opened
  bool unchecked = false;    // failures go to `last_error`, not the pending error
  int last_error = 0;
  // Written behind or read ahead of the run (WriteBehind, ReadAhead): the
  // thread, the other buffer, and the bytes of it in flight (a read: asked).
  BackgroundIo* io = nullptr;
  ByteBuffer spare;
  size_t in_flight = 0;
  size_t unit = 0;  // read ahead: the record size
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

// Writes out the bytes waiting in an output's buffer; for a file written
// behind the run, starts that write (and takes the result of the one before).
void FlushBuffer(BufferedFile& f);
// Writes out the bytes waiting and, for a file written behind the run, waits
// until they are written: what the program printed before is out before
// what it prints next elsewhere.
void WriteOut(BufferedFile& f);
// Has a regular output just opened written behind the run from now on, in two
// buffers of half its size (when there is a processor for the writer).
void WriteBehind(BufferedFile& f);
// Has an input whose buffer is used up read ahead of the run from now on,
// in two buffers of about half its size holding whole units (records) of
// `unit` bytes (when there is a processor for the reader).
void ReadAhead(BufferedFile& f, size_t unit);
// For a file read ahead whose buffer holds less than a unit: the bytes read
// ahead take its place (the few left kept before them), and the next read is
// asked for. False on a failure (then pending). `*got`: the bytes that came.
bool TakeReadAhead(BufferedFile& f, size_t* got);
// Drops what is read ahead (before the file is positioned elsewhere); the
// next TakeReadAhead asks again from the new position.
void DropReadAhead(BufferedFile& f);

// Writes out the buffer and flushes the file to stable storage.
void SyncFile(BufferedFile& f);
// Flushes an output that appears only whole to stable storage and gives it
// its name (host::CommitWholeOutput).
void CommitFile(BufferedFile& f, host::WholeOutput* whole);
// Writes out an output's buffer, cuts an overwritten file to its new length,
// and closes. Does nothing while an error is pending; kFileNotOpen for a
// closed file.
void CloseFile(BufferedFile& f);
