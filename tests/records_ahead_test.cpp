// SPDX-License-Identifier: MIT
// The ring of answers made ahead of the run: every answer right and in
// order whatever the helpers' pace, a record a helper could not read handed
// over as missing, a stop in mid-ring that leaves no helper behind, a record
// asked out of order refused, and helpers that cannot be started leaving the
// work to the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/records_ahead.h"
#include "host/clean_up.h"
#include "host/os_calls.h"
#include "host/process.h"
#include "tests/test_support.h"

namespace {

constexpr uint64_t kRecords = 20000;

// Two inputs side by side: record i of the first holds i as 8 bytes, of the
// second i * 3 as 4 bytes.
struct Inputs {
  test::TempDir dir;
  AheadInput in[2];
  Inputs() {
    std::string a, b;
    for (uint64_t i = 0; i < kRecords; ++i) {
      const uint64_t x = i;
      const uint32_t y = static_cast<uint32_t>(i * 3);
      a.append(reinterpret_cast<const char*>(&x), sizeof x);
      b.append(reinterpret_cast<const char*>(&y), sizeof y);
    }
    test::WriteFile(dir / "a", a);
    test::WriteFile(dir / "b", b);
    in[0] = {open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC), 8, kRecords};
    in[1] = {open((dir / "b").c_str(), O_RDONLY | O_CLOEXEC), 4, kRecords};
  }
  ~Inputs() {
    close(in[0].fd);
    close(in[1].fd);
  }
};

struct Answer {
  bool whole;
  uint64_t x;
  uint32_t y;
};

std::atomic<int> g_slow_every{0};  // 0: all fast; n: every n-th record takes a while

void Work(const AheadWork&, void*, const uint8_t* const* records, uint8_t* out) {
  Answer& a = *reinterpret_cast<Answer*>(out);
  a.whole = records[0] != nullptr && records[1] != nullptr;
  if (!a.whole) return;
  std::memcpy(&a.x, records[0], 8);
  std::memcpy(&a.y, records[1], 4);
  const int every = g_slow_every.load();
  if (every != 0 && a.x % static_cast<uint64_t>(every) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

AheadWork MakeWork() {
  AheadWork w;
  w.answer_size = sizeof(Answer);
  w.answer = Work;
  return w;
}

bool Several() { return host::ThreadsToUse() > 1; }

TEST(RecordsAhead, EveryAnswerInOrderWhateverThePace) {
  if (!Several()) GTEST_SKIP() << "one processor: no helpers";
  Inputs inputs;
  const AheadWork work = MakeWork();
  for (int slow : {0, 7, 1000}) {
    SCOPED_TRACE(slow);
    g_slow_every = slow;
    RecordsAhead* ahead = StartRecordsAhead(work, inputs.in, 2, kRecords);
    ASSERT_NE(ahead, nullptr);
    for (uint64_t i = 0; i < kRecords; ++i) {
      const Answer& a = *reinterpret_cast<const Answer*>(AnswerAhead(ahead, i));
      ASSERT_TRUE(a.whole) << i;
      ASSERT_EQ(a.x, i);
      ASSERT_EQ(a.y, i * 3);
      // The run is slow now and then too: the helpers wait, then catch up.
      if (i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    StopRecordsAhead(ahead);
  }
  g_slow_every = 0;
}

TEST(RecordsAhead, ARecordPastTheEndOfAnInputIsHandedOverAsMissing) {
  if (!Several()) GTEST_SKIP() << "one processor: no helpers";
  Inputs inputs;
  inputs.in[1].count = kRecords / 2;  // the second input ends half way
  const AheadWork work = MakeWork();
  RecordsAhead* ahead = StartRecordsAhead(work, inputs.in, 2, kRecords);
  ASSERT_NE(ahead, nullptr);
  for (uint64_t i = 0; i < kRecords; ++i)
    ASSERT_EQ(reinterpret_cast<const Answer*>(AnswerAhead(ahead, i))->whole, i < kRecords / 2) << i;
  StopRecordsAhead(ahead);
}

TEST(RecordsAhead, AStopInMidRingAndARecordAskedOutOfOrder) {
  if (!Several()) GTEST_SKIP() << "one processor: no helpers";
  Inputs inputs;
  g_slow_every = 3;  // helpers busy when the stop comes
  const AheadWork work = MakeWork();
  RecordsAhead* ahead = StartRecordsAhead(work, inputs.in, 2, kRecords);
  ASSERT_NE(ahead, nullptr);
  for (uint64_t i = 0; i < 3000; ++i) ASSERT_EQ(reinterpret_cast<const Answer*>(AnswerAhead(ahead, i))->x, i);
  // A record of a chunk the run has passed is no longer in the ring.
  EXPECT_EQ(AnswerAhead(ahead, 10), nullptr);
  EXPECT_EQ(reinterpret_cast<const Answer*>(AnswerAhead(ahead, 2999))->x, 2999u);
  StopRecordsAhead(ahead);  // joins every helper, each after the chunk at hand
  g_slow_every = 0;
}

int FailingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
std::atomic<int> g_creates{0};
int SecondFails(pthread_t* t, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  return ++g_creates == 2 ? EAGAIN : host::RealOsCalls().pthread_create(t, attr, body, arg);
}

TEST(RecordsAhead, HelpersThatCannotBeStartedLeaveTheWorkToTheRun) {
  if (!Several()) GTEST_SKIP() << "one processor: no helpers";
  Inputs inputs;
  const AheadWork work = MakeWork();
  host::os.pthread_create = FailingCreate;
  EXPECT_EQ(StartRecordsAhead(work, inputs.in, 2, kRecords), nullptr);
  // One that could not be made: the others do the work.
  host::os.pthread_create = SecondFails;
  RecordsAhead* ahead = StartRecordsAhead(work, inputs.in, 2, kRecords);
  host::os.pthread_create = host::RealOsCalls().pthread_create;
  ASSERT_NE(ahead, nullptr);
  for (uint64_t i = 0; i < kRecords; ++i) ASSERT_EQ(reinterpret_cast<const Answer*>(AnswerAhead(ahead, i))->x, i);
  StopRecordsAhead(ahead);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // they take a fault for their own report
#else
constexpr bool kSanitized = false;
#endif

// A page no one may touch: the work of record 5000 faults on it, on a helper.
volatile int* g_forbidden = nullptr;
void FaultingWork(const AheadWork& w, void* room, const uint8_t* const* records, uint8_t* out) {
  Work(w, room, records, out);
  if (reinterpret_cast<Answer*>(out)->x == 5000) *g_forbidden = 1;
}
std::string g_marker;
void WriteMarker() { test::WriteFile(g_marker, "clean-up ran"); }

TEST(RecordsAhead, AFaultOnAHelperRunsTheCleanUpAndEndsByItsSignal) {
  if (!Several()) GTEST_SKIP() << "one processor: no helpers";
  if (kSanitized) GTEST_SKIP() << "a sanitizer reports the fault itself";
  Inputs inputs;
  static Inputs* in = &inputs;
  g_marker = inputs.dir / "marker";
  const test::RunResult r = test::RunInChild(inputs.dir.path, "", nullptr, [] {
    host::InstallTerminationHandlers();
    host::AddUndo(WriteMarker);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    g_forbidden = static_cast<volatile int*>(page);
    static AheadWork work = MakeWork();
    work.answer = FaultingWork;
    RecordsAhead* ahead = StartRecordsAhead(work, in->in, 2, kRecords);
    if (ahead == nullptr) _exit(3);
    for (uint64_t i = 0; i < kRecords; ++i) AnswerAhead(ahead, i);
    _exit(4);  // never: the fault comes first
  });
  EXPECT_EQ(r.status, 128 + SIGSEGV) << r.err;
  EXPECT_EQ(test::ReadFile(inputs.dir / "marker"), "clean-up ran");
}

}  // namespace
