// SPDX-License-Identifier: MIT
// The running program: its own path, the clock, its standard descriptors, and
// termination through the clean-up list (host/clean_up.h) at every stop,
// signals included.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

#include <string>

namespace host {

// The executable's full path as the host reports it (/proc/self/exe).
std::string ProgramPath();
// The folder the program runs in (its current directory), for messages.
std::string CurrentFolder();
// For a message on the folder `folder` (a path ending in "/", or empty for
// the current one): "./" for the current folder; and, for a relative one,
// " (from the folder the run starts in, here FOLDER)", else nothing.
std::string ShownFolder(const std::string& folder);
std::string FromTheRunsFolder(const std::string& folder);

struct DateTime {
  int year, month, day, hour, minute, second;
};
// The host's local date and time.
DateTime Now();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens can become one of them. Call first.
void SecureStandardDescriptors();

struct Termination {
  int exit_code = 0;
  bool by_fault = false;   // a run-time fault, reported by the error hook
  bool by_signal = false;  // a signal: the clean-up must stay signal-safe
};
extern Termination termination;

// How many threads a run may use, its own included: the processors the
// process may run on (its affinity; 1 when unknown), at most the number the
// environment's UPRANK_THREADS gives (1: the run alone, no helper threads).
unsigned ThreadsToUse();

// Starts a helper thread, on a small stack, that takes no signal but a crash
// of its own (every other signal is the run's own thread's to handle): false
// when none could be made. It starts and ends with every signal blocked: a
// crash signal is taken only while `body` runs, never by a thread the
// library is still setting up or taking down.
bool StartQuietThread(pthread_t* thread, void* (*body)(void*), void* arg);
// Whether helpers may open `n` descriptors of their own and still leave the
// run all it may need under the descriptor limit.
bool DescriptorsToSpare(unsigned n);
// The stop of the helper threads, run first at a stop that is not a signal's
// (before the clean-up); one at a time, cleared once run.
void SetHelpersStop(void (*stop)());

// The ending signals held off over what must not be cut in two (a file made
// and noted for the clean-up); one that came meanwhile is taken on release.
struct HeldSignals {
  sigset_t before;
};
void HoldEndingSignals(HeldSignals* held);
void ReleaseEndingSignals(const HeldSignals& held);

// A helper with nothing to do naps: at most `nanoseconds`, less when `*word`
// no longer holds `seen` or WakeNappers is called on it. The nap is measured
// by the kernel, not by a clock a test may have frozen.
void Nap(std::atomic<uint32_t>* word, uint32_t seen, long nanoseconds);
// Changes `*word` and ends every nap on it.
void WakeNappers(std::atomic<uint32_t>* word);

// Ends the process at once with `status`, no handler run: for a program that
// has not started its run (--help, a usage error).
[[noreturn]] void xExitNow(int status);
// A fault of the program's own, found by a check of its own: writes
// `message` to the error stream and ends the program by SIGABRT, through the
// clean-up once the handlers are installed (signal-safe).
[[noreturn]] void AbortWith(const char* message);

// Normal stop with `status`: stops the helpers, runs the clean-up with its
// flushes, exits.
[[noreturn]] void xTerminate(int status);
// Stop by a run-time fault with table number `status`.
[[noreturn]] void xRunError(int status);

// Every catchable signal whose default ends the process (HUP, INT, QUIT,
// TERM, PIPE, ALRM, USR1, USR2, XCPU, VTALRM, PROF, POLL) ends the program
// through the clean-up with 128 + its number; the crash signals (SEGV, BUS,
// ILL, FPE, ABRT, TRAP, SYS) run the clean-up and then end it by the same
// signal. SIGXFSZ is ignored, so that a write over the file size limit fails
// as a full disk. A signal ignored when the program starts stays ignored.
// Running out of memory ends the program with kHeapOverflow.
void InstallTerminationHandlers();

}  // namespace host
