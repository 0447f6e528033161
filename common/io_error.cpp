#include "common/io_error.h"

namespace {
int g_pending = 0;
}

void SetIOError(int error) {
  if (g_pending == 0) g_pending = error;
}

bool IOErrorPending() { return g_pending != 0; }

int IOResult() {
  int r = g_pending;
  g_pending = 0;
  return r;
}
