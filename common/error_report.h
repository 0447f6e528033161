// SPDX-License-Identifier: MIT
// The error stream and the error messages both programs report with, and
// stopping with a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_file.h"

// The error stream (handle 2), and standard output (handle 1).
TextFile& ErrOut();
TextFile& StdOut();

// How the standard streams are written: on a console every write goes out at
// once; otherwise standard output is buffered widely, and each message to the
// error stream goes out whole. A stream shown as UTF-8 is converted from Shift-JIS as written.
struct StreamOptions {
  bool stdout_utf8 = false;
  bool stderr_utf8 = false;
};
// Sets up both streams; both are written out at every termination.
void InitErrorStream(const StreamOptions& options = {});

// Standard output goes to the open file `handle` (named `path` in a failure's
// message) from here on, not a console; `utf8` as StreamOptions.
void SendStandardOutputTo(int handle, const std::string& path, bool utf8);

// Writes to the error stream, writing out standard output first so that the
// two keep their order. A failure ends the program with its number.
void xWriteErrOut(std::string_view bytes);

std::string_view ErrorText(uint8_t n);
// CR LF, the message for `n`, CR LF.
void xReportError(uint8_t n);
// Two spaces, `host_path`, ": " and `reason` (when there is one), CR LF: the
// file a failure concerned and why. Nothing for an empty path.
void xReportPath(std::string_view host_path, std::string_view reason = {});
// Adds the step of the clean-up that reports the exit status of a run-time
// fault (after every step added later).
void InstallErrorHook();

// Stops the program when a file operation left an error: BEL, CR LF, the
// message, CR LF, then the naming line (xReportPath) when the operation
// concerned a file; the error's number is the exit status. Returns only when
// no error is pending.
void xCheckIO();
// SetIOError(error, path, the host's reason for it), then xCheckIO: stops the
// program unless `error` is kNoError.
void xCheckResult(int error, std::string_view path = {});
// The same with the program's own reason.
void xCheckRefusal(int error, std::string_view path, std::string_view reason);

// Writes `message` (at most 255 bytes) and CR LF to the error stream and
// stops with `status`.
[[noreturn]] void xErrorHalt(std::string_view message, int status);
// BEL, `name` as the configuration or the program spells it, " not found.",
// then the naming line of the host path it was looked for at and why it could
// not be read; status kFileNotFound.
[[noreturn]] void xNotFoundHalt(std::string_view name, std::string_view host_path, std::string_view reason);

// How a failure of standard output names it (as a path is named).
constexpr const char* kStandardOutputName = "standard output";

// Writes out standard output; a write there that failed stops the program
// with its message and number, like any file operation (the run's files are
// finished first: the report is not the data).
void xCheckStandardOutput();
