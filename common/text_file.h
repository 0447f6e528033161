// SPDX-License-Identifier: MIT
// Buffered DOS text files: lines end in CR LF when written; when read, a line
// ends at CR, CR LF or LF, and a 1A byte or the physical end ends the data.
// Failures become the pending I/O error (kInvalidFileFormat to
// kNotOpenForOutput for misuse of the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/buffered_file.h"
#include "host/files.h"

struct TextFile {
  BufferedFile file;
  bool at_physical_end = false;
  bool flush_each_write = false;  // a console: every write goes out at once
  bool to_utf8 = false;           // shown to a person on a UTF-8 terminal
  bool discarded = false;         // a stream that must not be written: writes are dropped
};

// Large enough that a big log or export costs few system calls.
constexpr size_t kTextBufferSize = 384 * 1024;

// A standard stream (handle 1 or 2) as a text file for writing; its failures
// are kept in `file.last_error`, never made the pending error.
void AssignStandardOutput(TextFile& f, int handle, size_t buffer_size, bool flush_each_write);

// Opening. Failures become the pending error; an existing output is never
// emptied but overwritten in place and cut to what was written when it is
// closed (or when the program stops): the bytes of a file made anew.
void OpenTextForReading(TextFile& f, std::string_view dos_path, host::PathStyle style = host::kDosPath);
// `mode` < 0: the host's default permissions for a new file.
void CreateText(TextFile& f, std::string_view dos_path, int mode = -1, host::PathStyle style = host::kDosPath);
void OpenTextForAppending(TextFile& f, std::string_view dos_path, host::PathStyle style = host::kDosPath);
// A text file that appears only whole (see CreateRecords).
void CreateWholeText(TextFile& f, std::string_view dos_path, int mode, host::WholeOutput* whole,
                     host::PathStyle style = host::kDosPath);
void CommitText(TextFile& f, host::WholeOutput* whole);
// CreateText for the many small files a run rewrites run after run in a
// folder resolved once; the folder is locked for the run rather than each file.
void CreateTextInFolder(TextFile& f, host::Folder& folder, std::string_view name);
void CloseText(TextFile& f);

void WriteText(TextFile& f, std::string_view bytes);
// Writes out what waits in the buffer.
void FlushText(TextFile& f);
// Writes out the buffer and flushes the file to stable storage.
void SyncText(TextFile& f);
// Drops what waits in the buffer and every later write.
void DiscardText(TextFile& f);

// Reading. TextEof is true at the physical end or before a 1A byte.
bool TextEof(TextFile& f);
// The next byte (0..255), or -1 at the end of the data; Advance consumes it.
int PeekText(TextFile& f);
void AdvanceText(TextFile& f);
// The rest of the current line, at most `max` bytes kept; the line's end is
// consumed (the end of the data is not).
std::string ReadLine(TextFile& f, size_t max);
