// SPDX-License-Identifier: MIT
// The one seam between the programs and the operating system. Every system
// call goes through the table `os` (its entries are the list in
// host/os_call_list.h), so that a test can swap an entry (the test build's
// fault injection makes the Nth call fail).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "host/os_call_list.h"

namespace host {

struct OsCalls {
#define HOST_OS_CALL_ENTRY(result, name, params, args, real, kind, counted, failure) result(*name) params;
  HOST_OS_CALLS(HOST_OS_CALL_ENTRY)
#undef HOST_OS_CALL_ENTRY
};

// The live table; starts out as the real system calls.
extern OsCalls os;

// The real system calls, for tests that swap an entry and want it back.
const OsCalls& RealOsCalls();

// Calls that a signal can interrupt before they did anything are made again.
template <typename Call>
auto Retried(Call call) {
  decltype(call()) r;
  do r = call();
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace host
