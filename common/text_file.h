// Buffered DOS text files: lines end in CR LF when written; when read, a line
// ends at CR, CR LF or LF, and a 1A byte or the physical end ends the data.
// Failures become the pending I/O error (100-105 for misuse of the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FileState { kClosed, kInput, kOutput };

struct TextFile {
  int handle = -1;
  FileState state = FileState::kClosed;
  std::vector<char> buffer;
  size_t pos = 0;  // input: next byte; output: bytes waiting
  size_t end = 0;  // input: bytes in the buffer
  bool at_physical_end = false;
  bool flush_each_write = false;  // a console: every write goes out at once
  bool unchecked = false;         // standard output: failures are not recorded
  int last_error = 0;             // for unchecked files and the error stream
  uint64_t written = 0;           // bytes written since it was opened
  uint64_t cut_at_close = 0;      // an overwritten file's old size: cut to `written`
};

constexpr size_t kTextBufferSize = 64 * 1024;

// A standard stream (handle 1 or 2) as a text file for writing.
void AssignStandardOutput(TextFile& f, int handle, size_t buffer_size, bool flush_each_write,
                          bool unchecked);

void ResetText(TextFile& f, std::string_view dos_path);
// `mode` < 0: the host's default permissions for a new file.
void RewriteText(TextFile& f, std::string_view dos_path, int mode = -1);
void AppendText(TextFile& f, std::string_view dos_path);
// Like RewriteText, for small files rewritten run after run: an existing
// file is overwritten in place and cut to what was written when it is closed.
void OverwriteText(TextFile& f, std::string_view dos_path);
void CloseText(TextFile& f);

void WriteText(TextFile& f, std::string_view bytes);
// Writes out what waits in the buffer.
void FlushText(TextFile& f);

// Reading. TextEof is true at the physical end or before a 1A byte.
bool TextEof(TextFile& f);
// The next byte (0..255), or -1 at the end of the data; Advance consumes it.
int PeekText(TextFile& f);
void AdvanceText(TextFile& f);
// The rest of the current line, at most `max` bytes kept; the line's end is
// consumed (the end of the data is not).
std::string ReadLine(TextFile& f, size_t max);
