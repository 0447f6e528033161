// SPDX-License-Identifier: MIT
// The clean-up list and the error hook, in a forked child.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <vector>

#include "common/error_report.h"
#include "common/run_files.h"
#include "host/clean_up.h"
#include "host/process.h"
#include "tests/test_support.h"

namespace {

// Ends a forked child in each of the ways a run can stop, and compares its exit status and the
// text on its standard error. The steps put on the list write short marks there, so the order in
// which they ran can be read from the text. A body has to end the process itself, since RunInChild
// exits with 126 when a body returns, a status expected nowhere here.
void ProgramCleanUp() { xWriteErrOut("[clean-up]"); }

void StartWithHandlers() {
  InitErrorStream();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  host::AddUndo(ProgramCleanUp);
}

// Takes a plain function pointer, so the lambdas given to it capture nothing and share state with
// their steps through globals. No file is made at "prog"; it is just the path reported as the
// program's own.
test::RunResult RunBody(void (*body)()) {
  test::TempDir dir;
  return test::RunInChild(dir.path, dir / "prog", nullptr, body);
}

TEST(Termination, NormalStopRunsTheCleanUpAndReportsNothing) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    WriteText(StdOut(), "out");
    host::xTerminate(0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "[clean-up]");
}

// A halt's message comes before the clean-up's mark; the text of a run-time fault, in the next
// test, comes after it.
TEST(Termination, ErrorHaltAndCheckIOAreNoFaults) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    xErrorHalt("\amessage", 2);
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "\amessage\r\n[clean-up]");
}

TEST(Termination, ARunTimeFaultIsReportedAfterTheCleanUp) {
  test::RunResult r = RunBody([] {
    StartWithHandlers();
    host::xRunError(204);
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
    // 2^60 bytes is still below the largest size a vector of char may ask for on a 64-bit host, so
    // the request reaches the allocator and its new-handler instead of throwing length_error.
    v->reserve(static_cast<size_t>(1) << 60);
    host::xTerminate(0);
  });
  EXPECT_EQ(r.status, 203);
  EXPECT_EQ(r.err, "[clean-up]\r\nHeap overflow error\r\n");
}

// Steps that say their name on the error stream (signal-safe).
template <char kName>
void Say() {
  // An array without a closing zero, so sizeof is exactly the three bytes to write, such as [a].
  const char text[] = {'[', kName, ']'};
  [[maybe_unused]] ssize_t n = write(2, text, sizeof text);
}

TEST(CleanUpList, UndoesLatestFirstAndFlushesInOrderAfterOnlyAtAStop) {
  struct Case {
    const char* what;
    void (*body)();
    int status;
    const char* err;
  } cases[] = {
      {"a stop",
       [] {
         host::AddUndo(Say<'a'>);
         host::AddFinalFlush(Say<'1'>);
         host::AddUndo(Say<'b'>);
         host::AddFinalFlush(Say<'2'>);
         // The step keeps its first place: a, b, a undoes as [b][a]. Had the second call moved it
         // to the end, the text would begin with [a][b].
         host::AddUndo(Say<'a'>);  // once in the list
         host::xTerminate(3);
       },
       3, "[b][a][1][2]"},
      {"a signal",
       [] {
         host::InstallTerminationHandlers();
         host::AddUndo(Say<'a'>);
         host::AddFinalFlush(Say<'1'>);
         host::AddUndo(Say<'b'>);
         raise(SIGTERM);
       },
       128 + SIGTERM, "[b][a]"},
      // A step that meets a failure and stops the run again: the walk goes
      // on after it, and no step runs twice.
      {"a stop inside a step",
       [] {
         host::AddUndo(Say<'a'>);
         host::AddFinalFlush(Say<'1'>);
         // Added last, so it runs first. The inner stop's 9 replaces the 0 the run was ending
         // with, and the walk still reaches a and then the flush.
         host::AddUndo([] {
           Say<'b'>();
           host::xTerminate(9);
         });
         host::xTerminate(0);
       },
       9, "[b][a][1]"},
  };
  for (const Case& c : cases) {
    const test::RunResult r = RunBody(c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// Each number makes a function of its own. That is needed to fill the list, because a step added
// twice is held once.
template <int kN>
void Nothing() {}

template <int... kN>
void AddSteps(std::integer_sequence<int, kN...>) {
  (host::AddUndo(Nothing<kN>), ...);
}

TEST(CleanUpList, AStepPastItsRoomEndsTheProgramAtOnce) {
  const test::RunResult r = RunBody([] {
    AddSteps(std::make_integer_sequence<int, 16>());
    // The sixteen steps before it fill the list, so this call must not return. If it did, the
    // status would be 0 instead of 134 (128 + 6).
    host::AddUndo(Say<'x'>);
    _exit(0);
  });
  EXPECT_EQ(r.status, 128 + SIGABRT);
  EXPECT_EQ(r.err, "clean-up list full\n");
}

std::atomic<bool> g_fault_now{false};
volatile int* g_no_page = nullptr;

void* FaultWhenTold(void*) {
  while (!g_fault_now.load()) {
  }
  *g_no_page = 1;  // a real fault of this thread's own
  return nullptr;
}

TEST(CleanUpList, AFaultOnAHelperDuringTheEndingWaitsForIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reports the fault itself";
#endif
  // The helper spins without sleeping while the run's thread goes through its ending, so the test
  // wants a processor for each.
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor";
  const test::RunResult r = RunBody([] {
    host::InstallTerminationHandlers();
    g_no_page = static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    pthread_t helper;
    if (!host::StartQuietThread(&helper, FaultWhenTold, nullptr)) _exit(3);
    host::AddUndo(Say<'a'>);
    host::AddFinalFlush(Say<'1'>);
    host::AddUndo([] {
      // The helper faults while the run's thread is in its ending: it must
      // not walk the list too.
      g_fault_now = true;
      // Time for the helper to see the flag and fault before the walk goes on. If the fault ended
      // the process or walked the list itself, the status would not be 7 or a mark would be lost
      // or doubled.
      usleep(300 * 1000);
      Say<'b'>();
    });
    host::xTerminate(7);
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "[b][a][1]");
}

}  // namespace
