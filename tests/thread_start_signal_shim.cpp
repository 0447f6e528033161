// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD by tests: at the first thread the program starts,
// the signal numbered THREAD_START_SIGNAL goes to the whole process twice:
// from the new thread as its very first act, before the start routine it was
// given (or a sanitizer's setup of the thread) runs, and from the thread that
// made it as soon as it is made, while it starts. THREAD_START_MARK is then
// written, so that the test knows the signal was sent.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct Start {
  void* (*routine)(void*);
  void* arg;
};
Start g_start;
std::atomic<bool> g_sent{false};

void SendSignal() {
  const char* number = std::getenv("THREAD_START_SIGNAL");
  kill(getpid(), number != nullptr ? std::atoi(number) : SIGSEGV);
  if (const char* mark = std::getenv("THREAD_START_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  }
}

void* SignalFirst(void*) {
  SendSignal();
  return g_start.routine(g_start.arg);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_sent.exchange(true)) return real(thread, attr, routine, arg);
  g_start = {routine, arg};
  const int made = real(thread, attr, SignalFirst, nullptr);
  SendSignal();
  return made;
}
