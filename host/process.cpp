// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <new>

#include "host/clean_up.h"
#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {

Termination termination;

namespace {

void (*g_helpers_stop)() = nullptr;

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Once the program is ending, a second signal must not cut the clean-up short.
void BlockEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void OnEndingSignal(int sig) {
  BlockEndingSignals();
  TakeTheEnding();
  termination.exit_code = 128 + sig;
  termination.by_signal = true;
  RunCleanUp(false);
  _exit(128 + sig);
}

pid_t g_main_thread = 0;  // the run's own thread, which takes every signal sent from outside

// The clean-up (signal-safe) puts the user file back; then the signal does
// what it would have done, core dump included. A fault of a helper's own is
// handled on that helper; the same signal sent from outside (kill) is the
// run's thread's, as every other signal is.
void OnCrashSignal(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0 && syscall(SYS_gettid) != g_main_thread) {
    syscall(SYS_tgkill, getpid(), g_main_thread, sig);
    return;
  }
  BlockEndingSignals();
  TakeTheEnding();
  termination.exit_code = 128 + sig;
  termination.by_signal = true;
  RunCleanUp(false);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnOutOfMemory() { xRunError(kHeapOverflow); }

// Installs `handler` (or `action`) for `sig` unless the program was started
// with it ignored.
void Catch(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*) = nullptr) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  if (action != nullptr) {
    sa.sa_sigaction = action;
    sa.sa_flags = SA_SIGINFO;
  } else {
    sa.sa_handler = handler;
  }
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string ProgramPath() {
  char buf[4096];
  ssize_t n = os.readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string CurrentFolder() {
  char buf[4096];
  return os.getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

std::string ShownFolder(const std::string& folder) { return folder.empty() ? "./" : folder; }

std::string FromTheRunsFolder(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return "";
  return " (from the folder the run starts in, here " + CurrentFolder() + ")";
}

DateTime Now() {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  if (os.localtime(&t) != 0) return {1980, 1, 1, 0, 0, 0};
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void SecureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (os.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    int h = os.open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The lowest free descriptor is taken: this one. Anything else is closed.
    if (h >= 0 && h != fd) os.close(h);
  }
}

namespace {

// UPRANK_THREADS as a positive number, or 0 when unset or no such number.
unsigned ThreadsAsked() {
  const char* text = getenv("UPRANK_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  unsigned long n = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || n > 1000) return 0;
    n = n * 10 + static_cast<unsigned long>(*c - '0');
  }
  return static_cast<unsigned>(n);
}

}  // namespace

unsigned ThreadsToUse() {
  static const unsigned threads = [] {
    cpu_set_t set;
    const unsigned processors = os.sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const unsigned asked = ThreadsAsked();
    return asked != 0 && asked < processors ? asked : processors;
  }();
  return threads;
}

// A helper's stack: its work is shallow, and fourteen stacks of the
// default 8 MiB would be most of what `ulimit -v` leaves a small run.
constexpr size_t kHelperStack = size_t{512} << 10;

namespace {

// On the stack of the thread that starts the helper, which waits until the
// helper has taken it: no memory of the heap (a helper's first free or malloc
// sets up its arena, which opens a file: a descriptor the run may not have).
struct HelperStart {
  void* (*body)(void*);
  void* arg;
  std::atomic<uint32_t> taken{0};
};

void SetCrashSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCrashSignals) sigaddset(&set, sig);
  pthread_sigmask(how, &set, nullptr);
}

// A helper's first act opens the crash signals, its last closes them again.
void* HelperThread(void* start) {
  auto* given = static_cast<HelperStart*>(start);
  void* (*body)(void*) = given->body;
  void* arg = given->arg;
  WakeNappers(&given->taken);  // `given` is gone from here on
  SetCrashSignals(SIG_UNBLOCK);
  void* result = body(arg);
  SetCrashSignals(SIG_BLOCK);
  return result;
}

}  // namespace

bool StartQuietThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  // A fault on a helper still runs the clean-up (there): the crash signals
  // open once the helper runs its own code; every other signal is the run's
  // thread's.
  HelperStart start;
  start.body = body;
  start.arg = arg;
  sigset_t all, old;
  sigfillset(&all);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kHelperStack);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const bool made = os.pthread_create(thread, &attr, HelperThread, &start) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  while (made && start.taken.load(std::memory_order_acquire) == 0) Nap(&start.taken, 0, 1'000'000);
  pthread_attr_destroy(&attr);
  return made;
}

bool DescriptorsToSpare(unsigned n) {
  // Room for the run's own files (a few dozen at most) stays whatever the
  // helpers take: the same statuses with one processor as with many.
  constexpr rlim_t kRunsOwn = 256;
  struct rlimit limit;
  if (os.getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kRunsOwn + n;
}

void HoldEndingSignals(HeldSignals* held) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &held->before);
}

void ReleaseEndingSignals(const HeldSignals& held) { pthread_sigmask(SIG_SETMASK, &held.before, nullptr); }

void SetHelpersStop(void (*stop)()) { g_helpers_stop = stop; }

// A futex word: a 32-bit atomic is one as it stands.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void Nap(std::atomic<uint32_t>* word, uint32_t seen, long nanoseconds) {
  struct timespec t = {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
}

void WakeNappers(std::atomic<uint32_t>* word) {
  word->fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void xExitNow(int status) { _exit(status); }

void AbortWith(const char* message) {
  [[maybe_unused]] ssize_t said = write(2, message, strlen(message));
  abort();
}

void xTerminate(int status) {
  BlockEndingSignals();
  // No helper works on while the clean-up does (a signal's ending leaves them
  // be: they read and look up, and change nothing the clean-up touches). A
  // helper's fault meanwhile takes the ending itself.
  if (void (*stop)() = g_helpers_stop) {
    g_helpers_stop = nullptr;
    stop();
  }
  TakeTheEnding();
  termination.exit_code = status;
  RunCleanUp(true);
  _exit(termination.exit_code & 0xFF);
}

void xRunError(int status) {
  termination.by_fault = true;
  xTerminate(status);
}

void InstallTerminationHandlers() {
  for (int sig : kEndingSignals) Catch(sig, OnEndingSignal);
  g_main_thread = static_cast<pid_t>(syscall(SYS_gettid));
  for (int sig : kCrashSignals) Catch(sig, nullptr, OnCrashSignal);
  signal(SIGXFSZ, SIG_IGN);
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace host
