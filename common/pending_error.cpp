// SPDX-License-Identifier: MIT
#include "common/pending_error.h"

namespace {
int& g_pending = g_io_error_pending;
std::string g_pending_path;
std::string g_pending_reason;
}  // namespace

// Number, path and reason are set together, so all three describe the same first failure.
void SetIOError(int error, std::string_view path, std::string_view reason) {
  if (g_pending != 0 || error == 0) return;
  g_pending = error;
  g_pending_path.assign(path);
  g_pending_reason.assign(reason);
}

const std::string& PendingErrorPath() { return g_pending_path; }
const std::string& PendingErrorReason() { return g_pending_reason; }

// Path and reason stay until the next recorded error replaces them; they mean something only while
// the number is nonzero.
int IOResult() {
  int r = g_pending;
  g_pending = 0;
  return r;
}
