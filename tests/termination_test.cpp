// SPDX-License-Identifier: MIT
// The clean-up list and the error hook, in a forked child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <new>
#include <vector>

#include "common/error_report.h"
#include "common/run_files.h"
#include "host/process.h"
#include "tests/test_support.h"

namespace {

void ProgramCleanUp() { WriteErrOut("[clean-up]"); }

void StartWithHandlers() {
  InitErrorStream();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  host::AddUndo(ProgramCleanUp);
}

test::RunResult RunBody(void (*body)()) {
  test::TempDir dir;
  return test::RunInChild(dir.path, dir / "prog", nullptr, body);
}

TEST(Termination, NormalStopRunsTheCleanUpAndReportsNothing) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    WriteText(StdOut(), "out");
    host::Terminate(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "[clean-up]");
}

TEST(Termination, ErrorHaltAndCheckIOAreNoFaults) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    ErrorHalt("\amessage", 2);
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\amessage\r\n[clean-up]");
}

TEST(Termination, ARunTimeFaultIsReportedAfterTheCleanUp) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    host::RunError(204);
  });
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.err, "[clean-up]\r\nInvalid pointer operation\r\n");
}

TEST(Termination, RunningOutOfMemoryEndsWith203) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer stops oversized allocations itself";
#endif
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    // More than any machine has; the new-handler ends the program.
    std::vector<char>* v = new std::vector<char>;
    v->reserve(static_cast<size_t>(1) << 60);
    host::Terminate(0);
  });
  EXPECT_EQ(r.status, 203);
  EXPECT_EQ(r.err, "[clean-up]\r\nHeap overflow error\r\n");
}

}  // namespace
