// SPDX-License-Identifier: MIT
// The real system calls behind the seam, and nothing else.
#include "host/os_calls.h"

#include <grp.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace host {
namespace {

int LocalTimeNow(struct tm* out) {
  time_t now = ::time(nullptr);
  return ::localtime_r(&now, out) ? 0 : -1;
}

// Each entry's real call, with the entry's own parameters (open's mode, a
// fcntl taking an int or a lock, where the system's own are variadic).
#define HOST_OS_CALL_REAL(result, name, params, args, real, kind, counted, failure) \
  result Real_##name params { return real args; }
HOST_OS_CALLS(HOST_OS_CALL_REAL)
#undef HOST_OS_CALL_REAL

const OsCalls kReal = {
#define HOST_OS_CALL_SLOT(result, name, params, args, real, kind, counted, failure) .name = Real_##name,
    HOST_OS_CALLS(HOST_OS_CALL_SLOT)
#undef HOST_OS_CALL_SLOT
};

}  // namespace

// A copy, so swapping an entry here leaves kReal intact to restore from.
OsCalls os = kReal;

const OsCalls& RealOsCalls() { return kReal; }

}  // namespace host
