// SPDX-License-Identifier: MIT
#include "host/clean_up.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace host {

namespace {

// Room for every step the programs add (a handful); one more is a fault of
// the program's own, said at once rather than dropped at the ending.
constexpr int kMaxSteps = 16;

struct Step {
  CleanUpStep run;
  bool flush;
};
Step g_steps[kMaxSteps];
// Published after its slot is written: a signal handler sees only whole steps.
std::atomic<int> g_count{0};

std::atomic<pid_t> g_ending_thread{0};
int g_undo_next = -1;  // the next undo to run, counting down (-1: not begun)
int g_flush_next = 0;  // the next step to look at for a flush

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

void Add(CleanUpStep step, bool flush) {
  const int n = g_count.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i)
    if (g_steps[i].run == step && g_steps[i].flush == flush) return;
  if (n == kMaxSteps) {
    static const char kFull[] = "clean-up list full\n";
    [[maybe_unused]] ssize_t said = write(2, kFull, sizeof kFull - 1);
    abort();
  }
  g_steps[n] = {step, flush};
  g_count.store(n + 1, std::memory_order_release);
}

}  // namespace

void TakeTheEnding() {
  const pid_t me = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t holder = 0;
  if (g_ending_thread.compare_exchange_strong(holder, me) || holder == me) return;
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  for (;;) pause();
}

void AddUndo(CleanUpStep step) { Add(step, false); }
void AddFinalFlush(CleanUpStep step) { Add(step, true); }

void RunCleanUp(bool flush) {
  TakeTheEnding();  // taken already: the status is set
  // Each step is taken off before it runs: one that ends the run again is not
  // run twice, and the walk goes on after it.
  if (g_undo_next < 0) g_undo_next = g_count.load(std::memory_order_acquire) - 1;
  while (g_undo_next >= 0) {
    const Step s = g_steps[g_undo_next--];
    if (!s.flush) s.run();
  }
  if (!flush) return;
  while (g_flush_next < g_count.load(std::memory_order_acquire)) {
    const Step s = g_steps[g_flush_next++];
    if (s.flush) s.run();
  }
}

}  // namespace host
