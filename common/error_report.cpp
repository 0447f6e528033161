#include "common/error_report.h"

#include <unistd.h>

#include "host/process.h"

namespace {

TextFile g_err_out;
TextFile g_std_out;
host::ExitProc g_saved_exit = nullptr;

constexpr size_t kErrOutBufferSize = 128;
constexpr size_t kStdOutBufferSize = 64 * 1024;

struct ErrorEntry {
  uint8_t number;
  const char* text;
};

constexpr ErrorEntry kErrorTable[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Invalid file format"},
    {101, "Disk full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
};

void FlushStandardStreams() {
  FlushText(g_std_out);
  FlushText(g_err_out);
}

}  // namespace

TextFile& ErrOut() { return g_err_out; }
TextFile& StdOut() { return g_std_out; }

void InitErrorStream() {
  bool console = isatty(1) != 0;
  AssignStandardOutput(g_std_out, 1, kStdOutBufferSize, console, true);
  AssignStandardOutput(g_err_out, 2, kErrOutBufferSize, console, true);
  host::AddFinalFlush(FlushStandardStreams);
}

void WriteErrOut(std::string_view bytes) {
  FlushText(g_std_out);
  WriteText(g_err_out, bytes);
  if (int err = g_err_out.last_error) {
    g_err_out.last_error = 0;
    g_err_out.pos = 0;  // nothing more can go out there
    host::Terminate(err);
  }
}

std::string_view ErrorText(uint8_t n) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.number == n) return e.text;
  return "Unknown error";
}

void ReportError(uint8_t n) {
  WriteErrOut("\r\n");
  WriteErrOut(ErrorText(n));
  WriteErrOut("\r\n");
}

void ErrorHook() {
  host::exit_proc = g_saved_exit;
  if (host::termination.by_fault && !host::termination.by_signal)
    ReportError(static_cast<uint8_t>(host::termination.exit_code));
}

void InstallErrorHook() {
  g_saved_exit = host::exit_proc;
  host::exit_proc = ErrorHook;
}
