// SPDX-License-Identifier: MIT
#include "common/error_report.h"

#include <string>

#include "common/pending_error.h"
#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/process.h"
#include "host/terminal.h"

namespace {

TextFile g_err_out;
TextFile g_std_out;

// Room for a message whole: each goes out in one write (a message cut in two
// by a failed second write would be half said).
constexpr size_t kErrOutBufferSize = 4096;
constexpr size_t kStdOutBufferSize = 384 * 1024;

// At the very end: what the error stream could not take makes a run that
// would end with 0 end with that failure's number, as coreutils' close_stdout
// does (nothing can be said of it: the stream is the one that failed).
void FlushStandardStreams() {
  FlushText(g_std_out);
  FlushText(g_err_out);
  if (g_err_out.file.last_error != 0 && host::termination.exit_code == 0)
    host::termination.exit_code = g_err_out.file.last_error;
}

void ErrorHook() {
  if (host::termination.by_fault && !host::termination.by_signal)
    xReportError(static_cast<uint8_t>(host::termination.exit_code));
}

}  // namespace

TextFile& ErrOut() { return g_err_out; }
TextFile& StdOut() { return g_std_out; }

void InitErrorStream(const StreamOptions& options) {
  bool console = host::IsTerminal(1);
  AssignStandardOutput(g_std_out, 1, kStdOutBufferSize, console);
  AssignStandardOutput(g_err_out, 2, kErrOutBufferSize, console);
  g_std_out.to_utf8 = options.stdout_utf8;
  g_err_out.to_utf8 = options.stderr_utf8;
  host::AddFinalFlush(FlushStandardStreams);
}

void SendStandardOutputTo(int handle, const std::string& path, bool utf8) {
  FlushText(g_std_out);
  AssignStandardOutput(g_std_out, handle, kStdOutBufferSize, false);
  g_std_out.to_utf8 = utf8;
  g_std_out.file.path = path;
}

void xWriteErrOut(std::string_view bytes) {
  FlushText(g_std_out);
  WriteText(g_err_out, bytes);
  FlushText(g_err_out);
  if (int err = g_err_out.file.last_error) {
    g_err_out.file.last_error = 0;
    g_err_out.discarded = true;  // nothing more can go out there
    host::xTerminate(err);
  }
}

std::string_view ErrorText(uint8_t n) { return host::DosErrorText(n); }

void xReportError(uint8_t n) {
  xWriteErrOut("\r\n");
  xWriteErrOut(ErrorText(n));
  xWriteErrOut("\r\n");
}

void xReportPath(std::string_view host_path, std::string_view reason) {
  if (host_path.empty()) return;
  std::string line = "  ";
  line.append(host_path);
  if (!reason.empty()) {
    line += ": ";
    line.append(reason);
  }
  line += "\r\n";
  xWriteErrOut(line);
}

void InstallErrorHook() { host::AddUndo(ErrorHook); }

void xErrorHalt(std::string_view message, int status) {
  xWriteErrOut(message.substr(0, 255));
  xWriteErrOut("\r\n");
  host::xTerminate(status);
}

void xNotFoundHalt(std::string_view name, std::string_view host_path, std::string_view reason) {
  std::string message = "\a";
  message.append(name);
  message += " not found.";
  xWriteErrOut(std::string_view(message).substr(0, 255));
  xWriteErrOut("\r\n");
  xReportPath(host_path, reason);
  host::xTerminate(host::kFileNotFound);
}

void xCheckIO() {
  if (!IOErrorPending()) return;
  const std::string path = PendingErrorPath(), reason = PendingErrorReason();
  int r = IOResult();
  xWriteErrOut("\a");
  xReportError(static_cast<uint8_t>(r % 256));
  xReportPath(path, reason);
  host::xTerminate(r);
}

void xCheckResult(int error, std::string_view path) {
  if (error != host::kNoError) SetIOError(error, path, host::LastFailureReason());
  xCheckIO();
}

void xCheckRefusal(int error, std::string_view path, std::string_view reason) {
  SetIOError(error, path, reason);
  xCheckIO();
}

void xCheckStandardOutput() {
  FlushText(g_std_out);
  int err = g_std_out.file.last_error;
  if (err == host::kNoError) return;
  DiscardText(g_std_out);  // nothing more is tried there
  // Standard output is named so, or as the report file it was sent to.
  const std::string& path = g_std_out.file.path;
  xCheckRefusal(err, path.empty() ? std::string(kStandardOutputName) : path, g_std_out.file.last_reason);
}
