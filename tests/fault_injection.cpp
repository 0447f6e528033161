// SPDX-License-Identifier: MIT
#include "tests/fault_injection.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "host/os_calls.h"

namespace test {
namespace {

// The plan in force, read by Fails on every call that reaches it; ArmFault replaces it and starts
// the count again.
FaultPlan g_plan;
// Atomic: helper threads read the user and person files through the seam too.
std::atomic<long long> g_counted{0};

// The kinds of host/os_call_list.h.
enum Kind { kNever, kFile, kInterruptible, kReleasing, kWrite, kIdentity };

bool CountedUnder(const FaultPlan& plan, Kind kind) {
  if (kind == kNever) return false;
  if (plan.writes_only) return kind == kWrite;
  if (plan.identity_only) return kind == kIdentity;
  if (plan.error == EINTR) return kind == kInterruptible || kind == kReleasing || kind == kWrite;
  return true;
}

// Counts one operation and says whether it is to fail; sets errno if so.
bool Fails(Kind kind) {
  if (!CountedUnder(g_plan, kind)) return false;
  const long long n = ++g_counted;
  if (g_plan.fail_at == 0) return false;
  if (n == g_plan.fail_at || (g_plan.sticky && n > g_plan.fail_at)) {
    errno = g_plan.error;
    return true;
  }
  return false;
}

// The table in place when the plan was armed (a test may have swapped an entry).
host::OsCalls g_next;

// One wrapper per call: a failing one does nothing (as an interrupted call
// does), but a failed close releases the descriptor all the same.
#define FAULT_WRAPPER(result, name, params, args, real, kind, counted, failure) \
  result Fault_##name params {                                                 \
    if ((counted) && Fails(kind)) {                                             \
      if (kind == kReleasing) g_next.name args;                                 \
      return failure;                                                           \
    }                                                                           \
    return g_next.name args;                                                    \
  }
HOST_OS_CALLS(FAULT_WRAPPER)
#undef FAULT_WRAPPER

}  // namespace

void ArmFault(const FaultPlan& plan) {
  g_plan = plan;
  g_counted = 0;
  host::OsCalls& os = host::os;
  if (os.open != Fault_open) g_next = os;
#define FAULT_SLOT(result, name, params, args, real, kind, counted, failure) os.name = Fault_##name;
  HOST_OS_CALLS(FAULT_SLOT)
#undef FAULT_SLOT
}

// The operations counted since the last ArmFault, including those that were made to fail.
long long CountedOperations() { return g_counted; }

}  // namespace test
