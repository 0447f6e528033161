// SPDX-License-Identifier: MIT
#include "updater/profile_lookahead.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/user_records.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/os_calls.h"
#include "host/process.h"
#include "updater/flag_eval.h"

namespace {

// The records are taken in chunks; a ring of slots holds the answers of the
// chunks the run has not passed yet, so the helpers run at most
// kSlots * kChunkRecords records ahead and memory stays fixed.
constexpr uint64_t kChunkRecords = 512;
constexpr uint64_t kSlots = 16;
constexpr uint64_t kReadRecords = 128;  // records a helper reads at once
constexpr unsigned kMaxHelpers = 8;
// Below this many records the run is over before helpers would pay.
constexpr uint64_t kFewestRecords = 4096;
// A look-up costs about ten times a user's own work in the run: one helper
// keeps up with a folder of few profiles, eight with one for every user.
constexpr uint64_t kLookUpsPerUserOfWork = 10;
constexpr uint64_t kNoChunk = ~uint64_t{0};

enum State : uint8_t { kNotAsked, kUnsure, kAbsent, kFound };

struct Answer {
  uint8_t id_length;  // the ID the helper read, to be sure it is the run's record
  char id[kUserId.capacity];
  State state;
  uint32_t size;
};

struct Slot {
  std::atomic<uint64_t> chunk{kNoChunk};  // the chunk whose answers it holds
  bool busy = false;                      // a helper is filling it (under the mutex)
  Answer answers[kChunkRecords];
};

struct Lookahead;

// One helper's own, made by the run before the helper starts (a helper
// allocates nothing): its buffer of records, names, and descriptor of the
// folder.
struct HelperRoom {
  Lookahead* a = nullptr;
  std::vector<uint8_t> buffer;
  std::string name;
  std::vector<std::string> scratch;
  int dir_fd = -1;
  bool own_fd = false;
};

struct Lookahead {
  const Settings* settings = nullptr;
  const host::Folder* folder = nullptr;
  std::shared_ptr<const host::CaseIndex> index;
  int fd = -1;
  size_t record_size = 0;
  uint64_t chunks = 0;
  uint64_t records = 0;
  std::unique_ptr<Slot[]> slots;
  std::mutex mutex;
  std::condition_variable room;    // a helper waits for a slot the run is done with
  std::condition_variable filled;  // the run waits for a chunk
  uint64_t next_chunk = 0;         // the next chunk a helper takes
  uint64_t released = 0;           // the run is done with the chunks below
  bool stop = false;
  std::vector<pthread_t> threads;
  std::vector<HelperRoom> rooms;
  uint64_t current = kNoChunk;     // the run's chunk (the run's thread only)
  uint64_t woken = 0;              // `released` when last told to the helpers (idem)
};

Lookahead* g_ahead = nullptr;

// Reads up to `n` records from record `first` into `buffer`; returns how
// many whole ones.
uint64_t ReadRecords(const Lookahead& a, uint64_t first, uint64_t n, std::vector<uint8_t>& buffer) {
  const size_t want = static_cast<size_t>(n * a.record_size);
  size_t got = 0;
  while (got < want) {
    const ssize_t r = host::os.pread(a.fd, buffer.data() + got, want - got, static_cast<off_t>(first * a.record_size + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got / a.record_size;
}

void Answer1(const Lookahead& a, const uint8_t* record, Answer& out, HelperRoom& room) {
  const std::string_view id = TextAt(record, kUserId);
  out.id_length = static_cast<uint8_t>(id.size());
  std::memcpy(out.id, id.data(), id.size());
  out.size = 0;
  if (!RulesApply(*a.settings, U16At(record, kUserFlagsOffset))) {
    out.state = kNotAsked;
    return;
  }
  if (!host::IsPlainFileName(id)) {
    out.state = kAbsent;
    return;
  }
  room.name.assign(id);
  room.name += ".PRF";
  switch (host::PeekInFolder(*a.folder, room.dir_fd, *a.index, room.name, &out.size, &room.scratch)) {
    case host::Peek::kAbsent: out.state = kAbsent; break;
    case host::Peek::kFound: out.state = kFound; break;
    case host::Peek::kUnsure: out.state = kUnsure; break;
  }
}

// A chunk's records are read a few at a time: the helpers' buffers stay small.
void Fill(const Lookahead& a, uint64_t c, Slot& slot, HelperRoom& room) {
  const uint64_t first = c * kChunkRecords;
  const uint64_t n = std::min(kChunkRecords, a.records - first);
  for (uint64_t done = 0; done < n; done += kReadRecords) {
    const uint64_t part = std::min(kReadRecords, n - done);
    const uint64_t whole = ReadRecords(a, first + done, part, room.buffer);
    for (uint64_t i = 0; i < part; ++i) {
      Answer& answer = slot.answers[done + i];
      if (i < whole) Answer1(a, room.buffer.data() + i * a.record_size, answer, room);
      else answer.state = kUnsure;
    }
  }
}

void* Helper(void* arg) {
  HelperRoom& room = *static_cast<HelperRoom*>(arg);
  Lookahead& a = *room.a;
  for (;;) {
    uint64_t c;
    {
      std::unique_lock<std::mutex> lock(a.mutex);
      a.room.wait(lock, [&] {
        return a.stop || a.next_chunk >= a.chunks ||
               (a.next_chunk < a.released + kSlots && !a.slots[a.next_chunk % kSlots].busy);
      });
      if (a.stop || a.next_chunk >= a.chunks) break;
      c = a.next_chunk++;
      a.slots[c % kSlots].busy = true;
    }
    Slot& slot = a.slots[c % kSlots];
    Fill(a, c, slot, room);
    bool awaited;  // by a helper for the chunk after the ring's turn
    {
      std::lock_guard<std::mutex> lock(a.mutex);
      slot.busy = false;
      slot.chunk.store(c, std::memory_order_release);
      awaited = a.next_chunk % kSlots == c % kSlots;
    }
    a.filled.notify_all();
    if (awaited) a.room.notify_all();
  }
  return nullptr;
}

void MakeRoom(Lookahead& a, HelperRoom& room) {
  room.a = &a;
  room.buffer.resize(kReadRecords * a.record_size);
  room.name.reserve(kUserId.capacity + 4);
  room.scratch.reserve(4);  // the most forms a name is tried in (short: kept inside the strings)
  room.dir_fd = host::OpenFolderAgain(*a.folder);
  room.own_fd = room.dir_fd >= 0;
  if (!room.own_fd) room.dir_fd = a.folder->dir.fd;
}

bool StartHelpers(Lookahead& a, unsigned helpers) {
  a.rooms.resize(helpers);  // never resized again: each helper holds its own
  for (HelperRoom& room : a.rooms) MakeRoom(a, room);
  for (HelperRoom& room : a.rooms) {
    pthread_t t;
    if (!host::StartQuietThread(&t, Helper, &room)) break;
    a.threads.push_back(t);
  }
  return !a.threads.empty();
}

// Once no helper runs: the folder's descriptors they had, and the rest.
void End(Lookahead* a) {
  for (const HelperRoom& room : a->rooms)
    if (room.own_fd) host::os.close(room.dir_fd);
  delete a;
}

}  // namespace

void StartProfileLookahead(const Settings& s, const RecordFile& users, const host::Folder& profiles) {
  const unsigned processors = host::ProcessorsToRunOn();
  if (g_ahead || s.PROFFLG >= 15 || processors < 2 || users.count < kFewestRecords || users.position != 0) return;
  if (profiles.error != host::kNoError || profiles.exact_name || !profiles.prefix.empty()) return;
  std::shared_ptr<const host::CaseIndex> index = host::PinCaseIndex(profiles.dir);
  if (!index || !host::IndexListed(*index)) return;
  auto* a = new Lookahead;
  a->settings = &s;
  a->folder = &profiles;
  a->index = std::move(index);
  a->fd = users.file.handle;
  a->record_size = users.record_size;
  a->records = users.count;
  a->chunks = (users.count + kChunkRecords - 1) / kChunkRecords;
  a->slots.reset(new Slot[kSlots]);
  const uint64_t names = host::NamesListed(*a->index);
  const uint64_t wanted = 1 + (kLookUpsPerUserOfWork * names + users.count - 1) / users.count;
  const unsigned helpers = static_cast<unsigned>(std::min<uint64_t>({processors - 1, kMaxHelpers, wanted}));
  if (!StartHelpers(*a, helpers)) {
    End(a);
    return;
  }
  g_ahead = a;
}

bool ProfileFromLookahead(uint64_t index, std::string_view id, bool* found, uint32_t* size) {
  Lookahead* a = g_ahead;
  if (a == nullptr || index >= a->records) return false;
  const uint64_t c = index / kChunkRecords;
  if (c != a->current) {
    a->current = c;
    // Helpers that ran a whole ring ahead sleep until half of it is free
    // again: one wake-up for many chunks, not one for each.
    if (c >= a->woken + kSlots / 2) {
      {
        std::lock_guard<std::mutex> lock(a->mutex);
        a->released = c;
      }
      a->woken = c;
      a->room.notify_all();
    }
  }
  Slot& slot = a->slots[c % kSlots];
  if (slot.chunk.load(std::memory_order_acquire) != c) {
    std::unique_lock<std::mutex> lock(a->mutex);
    a->filled.wait(lock, [&] { return slot.chunk.load(std::memory_order_relaxed) == c; });
  }
  const Answer& answer = slot.answers[index % kChunkRecords];
  if (answer.state != kAbsent && answer.state != kFound) return false;
  if (std::string_view(answer.id, answer.id_length) != id) return false;
  *found = answer.state == kFound;
  *size = answer.size;
  return true;
}

void StopProfileLookahead() {
  Lookahead* a = g_ahead;
  if (a == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(a->mutex);
    a->stop = true;
  }
  a->room.notify_all();
  for (pthread_t t : a->threads) pthread_join(t, nullptr);
  g_ahead = nullptr;
  End(a);
}
