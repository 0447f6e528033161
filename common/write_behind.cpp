// SPDX-License-Identifier: MIT
#include "common/write_behind.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "host/dos_errors.h"
#include "host/handles.h"

// Moves the write of a buffer to one helper thread and hands the result back later. The run and
// the thread meet only in this struct: SubmitWrite fills in the request and sets `asked`, Write
// carries it out and sets `done` with the error, and AwaitWrite collects that and clears `done`.
// There is room for one request and one result, so each submit needs its await before the next.
struct BehindWriter {
  std::mutex mutex;
  std::condition_variable changed;
  pthread_t thread{};
  // The write asked for, under the mutex.
  int fd = -1;
  const uint8_t* data = nullptr;
  size_t n = 0;
  bool asked = false;
  bool done = false;
  bool stop = false;
  int error = 0;
  const char* reason = "";
};

namespace {

void* Write(void* arg) {
  BehindWriter& w = *static_cast<BehindWriter*>(arg);
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.changed.wait(lock, [&] { return w.asked || w.stop; });
    // `stop` is tested before `asked`, so a write submitted but not yet picked up would be
    // dropped: await it before stopping.
    if (w.stop) return nullptr;
    const int fd = w.fd;
    const uint8_t* data = w.data;
    const size_t n = w.n;
    // The mutex is free during the write, so AwaitWrite can take it and sleep; the request was
    // copied out under the lock first.
    lock.unlock();
    const int error = host::WriteHandle(fd, data, n);
    const char* reason = error != host::kNoError ? host::LastFailureReason().data() : "";
    lock.lock();
    w.asked = false;
    w.done = true;
    w.error = error;
    w.reason = reason;
    w.changed.notify_all();
  }
}

bool SecondProcessor() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

}  // namespace

BehindWriter* StartBehindWriter() {
  if (!SecondProcessor()) return nullptr;
  auto* w = new BehindWriter;
  // The thread takes no signal: every one is the run's to handle.
  sigset_t all, old;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so everything is blocked just for the
  // creation and the old mask is then restored, made or not.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const bool made = pthread_create(&w->thread, nullptr, Write, w) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (made) return w;
  delete w;
  return nullptr;
}

void SubmitWrite(BehindWriter* w, int fd, const uint8_t* data, size_t n) {
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->fd = fd;
    w->data = data;
    w->n = n;
    w->asked = true;
    w->done = false;
  }
  w->changed.notify_all();
}

int AwaitWrite(BehindWriter* w, const char** reason) {
  std::unique_lock<std::mutex> lock(w->mutex);
  w->changed.wait(lock, [&] { return w->done; });
  w->done = false;
  *reason = w->reason;
  return w->error;
}

void StopBehindWriter(BehindWriter* w) {
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->stop = true;
  }
  w->changed.notify_all();
  // The thread may still hold the mutex, so it must have ended before the struct is freed.
  pthread_join(w->thread, nullptr);
  delete w;
}
