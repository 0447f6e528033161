#include "common/pending_error.h"

namespace {
int& g_pending = g_io_error_pending;
std::string g_pending_path;
}  // namespace

void SetIOError(int error, std::string_view path) {
  if (g_pending != 0 || error == 0) return;
  g_pending = error;
  g_pending_path.assign(path);
}

const std::string& PendingErrorPath() { return g_pending_path; }

int IOResult() {
  int r = g_pending;
  g_pending = 0;
  return r;
}
