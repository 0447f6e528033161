// SPDX-License-Identifier: MIT
// Faults for tests only: counting wrappers put into the host's table of
// system calls, making the Nth counted operation fail with a chosen errno.
#pragma once

namespace test {

// Operation number `fail_at` (counted from 1 over every call through the seam
// that touches a file or directory; the clock and standard input, output and
// error are not counted) fails with `error`. With `writes_only` only writes
// (write, ftruncate, fsync) are counted, with `identity_only` only the
// look-ups of accounts and the changes of identity; with `sticky` every
// counted call from then on fails too. With EINTR only the calls a signal can
// interrupt are counted (open, read, write, close, ftruncate, fsync, flock),
// and a failing one does nothing, as an interrupted call does. The kind of
// each call is in host/os_call_list.h.
struct FaultPlan {
  long long fail_at = 0;  // 0: count only
  int error = 0;
  bool writes_only = false;
  bool sticky = false;
  bool identity_only = false;
};

// Puts the counting wrappers into host::os and arms `plan`.
void ArmFault(const FaultPlan& plan);
// Number of counted operations so far (a test runs once without a fault to
// learn how many operations a run makes).
long long CountedOperations();

}  // namespace test
