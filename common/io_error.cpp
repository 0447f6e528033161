/*
 * Keeps one failure, its number and path, between the operation that met it and CheckIO, which
 * copies the path and clears the number before it reports and ends the program with that number.
 */
#include "common/io_error.h"

#include "common/error_report.h"
#include "host/process.h"

namespace {
int& g_pending = g_io_error_pending;
std::string g_pending_path;
}  // namespace

void SetIOError(int error, std::string_view path) {
  if (g_pending != 0 || error == 0) return;
  g_pending = error;
  g_pending_path.assign(path);
}

int IOResult() {
  int r = g_pending;
  g_pending = 0;
  return r;
}

void CheckIO() {
  if (g_pending == 0) return;
  std::string path = g_pending_path;
  int r = IOResult();
  WriteErrOut("\a");
  ReportError(static_cast<uint8_t>(r % 256));
  ReportPath(path);
  host::Terminate(r);
}

void CheckResult(int error, std::string_view path) {
  SetIOError(error, path);
  CheckIO();
}
