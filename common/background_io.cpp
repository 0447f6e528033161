// SPDX-License-Identifier: MIT
#include "common/background_io.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "host/dos_errors.h"
#include "host/handles.h"
#include "host/process.h"

// Hands one read or write at a time to a helper thread through a single request slot guarded by
// one mutex. Submit fills the slot and sets `asked`; Serve copies it, makes the call unlocked,
// then stores the result and sets `done`, which AwaitIo waits for and clears. The same condition
// variable wakes both sides, so each waits on its own flag.
struct BackgroundIo {
  std::mutex mutex;
  std::condition_variable changed;
  pthread_t thread{};
  // The operation asked for, under the mutex.
  int fd = -1;
  uint8_t* data = nullptr;
  size_t n = 0;
  bool read = false;
  size_t bytes = 0;  // read
  bool asked = false;
  bool done = false;
  bool stop = false;
  int error = 0;
  const char* reason = "";
};

namespace {

void* Serve(void* arg) {
  BackgroundIo& w = *static_cast<BackgroundIo*>(arg);
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.changed.wait(lock, [&] { return w.asked || w.stop; });
    if (w.stop) return nullptr;
    // Copied out under the mutex so that the slow call below runs without holding it.
    const int fd = w.fd;
    uint8_t* data = w.data;
    const size_t n = w.n;
    const bool read = w.read;
    lock.unlock();
    size_t bytes = 0;
    const int error = read ? host::ReadHandle(fd, data, n, &bytes) : host::WriteHandle(fd, data, n);
    const char* reason = error != host::kNoError ? host::LastFailureReason().data() : "";
    lock.lock();
    w.asked = false;
    w.done = true;
    w.error = error;
    w.reason = reason;
    w.bytes = bytes;
    w.changed.notify_all();
  }
}

}  // namespace

BackgroundIo* StartBackgroundIo() {
  if (host::ProcessorsToRunOn() < 2) return nullptr;
  auto* w = new BackgroundIo;
  // Once started, the thread shares `w`, which must then live until StopBackgroundIo.
  if (host::StartQuietThread(&w->thread, Serve, w)) return w;
  delete w;
  return nullptr;
}

namespace {

void Submit(BackgroundIo* w, int fd, uint8_t* data, size_t n, bool read) {
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->fd = fd;
    w->data = data;
    w->n = n;
    w->read = read;
    w->asked = true;
    w->done = false;
  }
  w->changed.notify_all();
}

}  // namespace

// A write only reads the bytes it is given.
void SubmitWrite(BackgroundIo* io, int fd, const uint8_t* data, size_t n) {
  Submit(io, fd, const_cast<uint8_t*>(data), n, false);
}

void SubmitRead(BackgroundIo* io, int fd, uint8_t* data, size_t n) { Submit(io, fd, data, n, true); }

int AwaitIo(BackgroundIo* w, const char** reason, size_t* bytes) {
  std::unique_lock<std::mutex> lock(w->mutex);
  w->changed.wait(lock, [&] { return w->done; });
  // Each result is taken once: a second AwaitIo with no submit between would wait forever.
  w->done = false;
  *reason = w->reason;
  if (bytes) *bytes = w->bytes;
  return w->error;
}

void StopBackgroundIo(BackgroundIo* w) {
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->stop = true;
  }
  w->changed.notify_all();
  // Joined before the delete, because Serve still holds the mutex inside `w` as it returns.
  pthread_join(w->thread, nullptr);
  delete w;
}
