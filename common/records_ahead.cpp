// SPDX-License-Identifier: MIT
#include "common/records_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "host/os_calls.h"
#include "host/process.h"

namespace {

// The records are taken in chunks; a ring of slots holds the answers of the
// chunks the run has not passed yet. The run waits for its chunks in order,
// so many small chunks keep the helpers busy where answers are slow (a
// look-up each), at one lock and one look at the ring a chunk.
constexpr uint64_t kChunkRecords = 128;
constexpr uint64_t kSlots = 32;
constexpr uint64_t kReadRecords = 128;  // records a helper reads at once
constexpr int kMostInputs = 2;
constexpr unsigned kMostHelpers = 6;
// Look-ups of many names in one folder go faster with up to this many
// threads; light work goes slower with more than six (the run is the
// slowest part then, and more helpers only contend for the ring).
constexpr unsigned kMostHeavyHelpers = 14;
// Below this many records the run is over before helpers would pay.
constexpr uint64_t kFewestRecords = 4096;
constexpr uint64_t kNoChunk = ~uint64_t{0};
// A helper a ring ahead of the run naps until the run has passed half the
// ring: then the run wakes it, early enough for the helpers to fill the free
// half before the run gets there, and seldom enough (once every half ring)
// to cost the run's thread nothing to speak of. The nap also ends after a
// while on its own, for a run that takes no answers for a time (a slow write,
// its end): the longer, the slower the run (notices, say). (A plain condition
// variable, its helpers woken only by the run, made usrexp 13% slower on a
// board of 100,000 users, 40 interleaved runs: they did not wake in time.)
constexpr uint64_t kWakeAfter = kSlots / 2;
constexpr long kFirstNapNs = 50'000;
constexpr long kLongestNapNs = 2'000'000;
// How often the run looks for a chunk a helper is about to finish before it
// sleeps (a pause is some tens of nanoseconds: some tens of microseconds in
// all): going to sleep and being woken would take longer.
constexpr int kSpins = 2000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A slot is taken for chunk c + kSlots only once the run has passed chunk
// c, so only after chunk c was filled: no two helpers ever share one.
struct Slot {
  std::atomic<uint64_t> chunk{kNoChunk};  // the chunk whose answers it holds
};

struct HelperRoom {
  RecordsAhead* a = nullptr;
  std::vector<uint8_t> buffers[kMostInputs];
  void* work_room = nullptr;
};

}  // namespace

struct RecordsAhead {
  const AheadWork* work = nullptr;
  AheadInput inputs[kMostInputs];
  int input_count = 0;
  uint64_t records = 0;
  uint64_t chunks = 0;
  size_t stride = 0;  // bytes from one answer to the next
  std::unique_ptr<Slot[]> slots;
  std::unique_ptr<unsigned char[]> answers;  // kSlots * kChunkRecords answers (their storage)
  std::mutex mutex;
  std::condition_variable filled;  // the run waits for a chunk
  uint64_t next_chunk = 0;         // the next chunk a helper takes (under the mutex)
  std::atomic<uint64_t> released{0};  // the run is done with the chunks below
  bool stop = false;
  std::atomic<uint32_t> wake{0};  // changed to end the helpers' naps
  // The run wakes napping helpers once it has passed the chunks below this.
  std::atomic<uint64_t> wake_at{kNoChunk};
  std::vector<pthread_t> threads;
  std::vector<HelperRoom> rooms;
  uint64_t current = kNoChunk;  // the run's chunk (the run's thread only)
};

namespace {

uint8_t* AnswerAt(const RecordsAhead& a, uint64_t index) {
  const uint64_t at = (index / kChunkRecords % kSlots) * kChunkRecords + index % kChunkRecords;
  return a.answers.get() + at * a.stride;
}

// Reads up to `n` records of `in` from record `first` into `buffer`; returns
// how many whole ones.
uint64_t ReadRecords(const AheadInput& in, uint64_t first, uint64_t n, std::vector<uint8_t>& buffer) {
  if (first >= in.count) return 0;
  n = std::min(n, in.count - first);
  const size_t want = static_cast<size_t>(n * in.record_size);
  size_t got = 0;
  while (got < want) {
    const ssize_t r =
        host::os.pread(in.fd, buffer.data() + got, want - got, static_cast<off_t>(first * in.record_size + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got / in.record_size;
}

// A chunk's records are read a few at a time: the helpers' buffers stay small.
void Fill(const RecordsAhead& a, uint64_t c, HelperRoom& room) {
  const uint64_t first = c * kChunkRecords;
  const uint64_t n = std::min(kChunkRecords, a.records - first);
  for (uint64_t done = 0; done < n; done += kReadRecords) {
    const uint64_t part = std::min(kReadRecords, n - done);
    const uint64_t at = first + done;
    uint64_t whole[kMostInputs];
    for (int f = 0; f < a.input_count; ++f) whole[f] = ReadRecords(a.inputs[f], at, part, room.buffers[f]);
    for (uint64_t i = 0; i < part; ++i) {
      const uint8_t* records[kMostInputs] = {};
      for (int f = 0; f < a.input_count; ++f)
        if (i < whole[f]) records[f] = room.buffers[f].data() + i * a.inputs[f].record_size;
      a.work->answer(*a.work, room.work_room, records, AnswerAt(a, at + i));
    }
  }
}

bool NextChunkFree(const RecordsAhead& a) {
  return a.next_chunk < a.chunks && a.next_chunk < a.released.load() + kSlots;
}

// Asks the run (under the mutex) to wake the helpers once half the ring
// ahead of the next chunk is free; true when it already is, as the run may
// have passed it while the mark was not yet set.
bool AskToBeWoken(RecordsAhead& a) {
  const uint64_t at = a.next_chunk + kWakeAfter - kSlots;
  if (at < a.wake_at.load()) a.wake_at.store(at);
  return NextChunkFree(a);
}

void* Helper(void* arg) {
  HelperRoom& room = *static_cast<HelperRoom*>(arg);
  RecordsAhead& a = *room.a;
  for (;;) {
    uint64_t c;
    {
      long nap = kFirstNapNs;
      uint32_t seen = a.wake.load(std::memory_order_acquire);
      std::unique_lock<std::mutex> lock(a.mutex);
      while (!a.stop && a.next_chunk < a.chunks && !NextChunkFree(a) && !AskToBeWoken(a)) {
        lock.unlock();
        host::Nap(&a.wake, seen, nap);
        nap = std::min(nap * 2, kLongestNapNs);
        seen = a.wake.load(std::memory_order_acquire);
        lock.lock();
      }
      if (a.stop || a.next_chunk >= a.chunks) break;
      c = a.next_chunk++;
    }
    Slot& slot = a.slots[c % kSlots];
    Fill(a, c, room);
    {
      std::lock_guard<std::mutex> lock(a.mutex);  // the run may be about to wait for it
      slot.chunk.store(c, std::memory_order_release);
    }
    a.filled.notify_all();
  }
  return nullptr;
}

RecordsAhead* g_running = nullptr;

// Tells the helpers to stop and waits for them.
void JoinHelpers(RecordsAhead* a) {
  {
    std::lock_guard<std::mutex> lock(a->mutex);
    a->stop = true;
  }
  host::WakeNappers(&a->wake);
  for (pthread_t t : a->threads) host::os.pthread_join(t, nullptr);
  a->threads.clear();
}

// A run that stops early does not leave its helpers behind: each ends after
// the chunk at hand, before the clean-up starts.
void JoinHelpersAtStop() {
  if (g_running) JoinHelpers(g_running);
}

// Once no helper runs.
void End(RecordsAhead* a) {
  for (HelperRoom& room : a->rooms)
    if (room.work_room && a->work->end_room) a->work->end_room(room.work_room);
  delete a;
}

}  // namespace

RecordsAhead* StartRecordsAhead(const AheadWork& work, const AheadInput* inputs, int input_count, uint64_t records) {
  const unsigned processors = host::ThreadsToUse();
  if (processors < 2 || records < kFewestRecords || input_count < 1 || input_count > kMostInputs) return nullptr;
  auto* a = new RecordsAhead;
  a->work = &work;
  a->input_count = input_count;
  for (int f = 0; f < input_count; ++f) a->inputs[f] = inputs[f];
  a->records = records;
  a->chunks = (records + kChunkRecords - 1) / kChunkRecords;
  const size_t align = alignof(std::max_align_t);
  a->stride = (work.answer_size + align - 1) / align * align;
  a->slots.reset(new Slot[kSlots]);
  a->answers.reset(new unsigned char[kSlots * kChunkRecords * a->stride]);
  // Never resized again: each helper holds its own.
  a->rooms.resize(std::min(processors - 1, work.heavy ? kMostHeavyHelpers : kMostHelpers));
  for (HelperRoom& room : a->rooms) {
    room.a = a;
    for (int f = 0; f < input_count; ++f) room.buffers[f].resize(kReadRecords * inputs[f].record_size);
    if (work.make_room) room.work_room = work.make_room(work);
  }
  for (HelperRoom& room : a->rooms) {
    pthread_t t;
    if (!host::StartQuietThread(&t, Helper, &room)) break;
    a->threads.push_back(t);
  }
  if (a->threads.empty()) {
    End(a);
    return nullptr;
  }
  g_running = a;
  host::SetHelpersStop(JoinHelpersAtStop);
  return a;
}

const uint8_t* AnswerAhead(RecordsAhead* a, uint64_t index) {
  const uint64_t c = index / kChunkRecords;
  // The ring holds later chunks in the slots of those the run has passed: a
  // record of a chunk before the current one is no longer there.
  if (a->current != kNoChunk && c < a->current) return nullptr;
  if (c != a->current) {
    a->current = c;
    a->released.store(c);  // its reads of the chunks below are done
    // Sequentially consistent with the helper's mark and its look at
    // `released`: one of the two sees the other.
    if (c >= a->wake_at.load()) {
      a->wake_at.store(kNoChunk);
      host::WakeNappers(&a->wake);
    }
  }
  Slot& slot = a->slots[c % kSlots];
  for (int spins = 0; spins < kSpins && slot.chunk.load(std::memory_order_acquire) != c; ++spins) Pause();
  if (slot.chunk.load(std::memory_order_acquire) != c) {
    host::WakeNappers(&a->wake);
    std::unique_lock<std::mutex> lock(a->mutex);
    a->filled.wait(lock, [&] { return slot.chunk.load(std::memory_order_relaxed) == c; });
  }
  return AnswerAt(*a, index);
}

void StopRecordsAhead(RecordsAhead* a) {
  if (a == nullptr) return;
  JoinHelpers(a);
  if (g_running == a) g_running = nullptr;
  End(a);
}
