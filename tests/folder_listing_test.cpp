// SPDX-License-Identifier: MIT
// A folder listed in parts gives every entry exactly once, as a listing on
// one thread does; a part that fails, or whose positions do not grow, gives
// way to a listing on one thread that still gives every entry once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "host/folder_listing.h"
#include "host/os_calls.h"
#include "host/process.h"
#include "tests/test_support.h"

namespace {

constexpr int kNames = 40000;  // a folder of over a megabyte on ext4: listed in parts

struct Collected {
  std::mutex mutex;
  std::map<std::string, int> seen;  // name, times noted
  int restarts = 0;
  unsigned most_parts = 0;
  int refusals = 0;  // a part's first refusals of an entry (no room for it, say)
};

bool Note(void* context, unsigned part, std::string_view name) {
  auto& c = *static_cast<Collected*>(context);
  std::lock_guard<std::mutex> lock(c.mutex);
  if (part > 0 && c.refusals > 0) {
    --c.refusals;
    return false;
  }
  ++c.seen[std::string(name)];
  c.most_parts = std::max(c.most_parts, part + 1);
  return true;
}

void Restart(void* context) {
  auto& c = *static_cast<Collected*>(context);
  c.seen.clear();
  ++c.restarts;
}

std::atomic<int> g_readdirs{0};
thread_local int t_readdirs = 0;
thread_local struct dirent t_entry;

struct dirent* FailingThird(DIR* d) {
  if (++g_readdirs == 3) {
    errno = EIO;
    return nullptr;
  }
  return host::RealOsCalls().readdir(d);
}

// The second entry each thread reads says that the next one lies at 0.
struct dirent* PositionsGoingBack(DIR* d) {
  struct dirent* e = host::RealOsCalls().readdir(d);
  if (e == nullptr || ++t_readdirs != 2) return e;
  t_entry = *e;
  t_entry.d_off = 0;
  return &t_entry;
}

class FolderListing : public test::HostTest {
 protected:
  static void SetUpTestSuite() {
    big_ = new test::TempDir;
    const int dir = open(big_->path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < kNames; ++i) {
      char name[32];
      // Capitals, small letters and mixed ones, as a carried-over board has them.
      std::snprintf(name, sizeof name, i % 3 == 0 ? "U%07d.PRF" : i % 3 == 1 ? "u%07d.prf" : "U%07d.Prf", i);
      const int fd = openat(dir, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << name;
      close(fd);
    }
    close(dir);
  }
  static void TearDownTestSuite() {
    delete big_;
    big_ = nullptr;
  }
  void TearDown() override {
    host::os.readdir = host::RealOsCalls().readdir;
    test::HostTest::TearDown();
  }

  // Lists the big folder; every name must come exactly once.
  static int ListBig(Collected* c) {
    const int dir = open(big_->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    fstat(dir, &st);
    host::EntrySink sink{c, Note, Restart};
    const int err = host::ListFolder(dir, static_cast<uint64_t>(st.st_size), sink);
    close(dir);
    return err;
  }
  static void ExpectEveryNameOnce(const Collected& c) {
    EXPECT_EQ(c.seen.size(), size_t{kNames} + 2);  // with "." and ".."
    int twice = 0;
    for (const auto& [name, times] : c.seen) twice += times != 1;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(c.seen.count("."), 1u);
    EXPECT_EQ(c.seen.count("u0000001.prf"), 1u);
  }
  static bool InParts() {
    struct statfs fs;
    return statfs(big_->path.c_str(), &fs) == 0 && fs.f_type == 0xEF53 && host::ThreadsToUse() > 1;
  }
  static test::TempDir* big_;
};

test::TempDir* FolderListing::big_ = nullptr;

TEST_F(FolderListing, ALargeFolderIsListedInPartsEveryNameOnce) {
  Collected c;
  ASSERT_EQ(ListBig(&c), 0);
  ExpectEveryNameOnce(c);
  EXPECT_EQ(c.restarts, 0);
  if (InParts()) {
    EXPECT_GT(c.most_parts, 1u);
  }
}

TEST_F(FolderListing, APartThatGoesWrongGivesWayToOneListing) {
  if (!InParts()) GTEST_SKIP() << "not a file system listed in parts";
  struct Case {
    const char* what;
    struct dirent* (*readdir)(DIR*);
    int refusals;
  } cases[] = {{"a read that fails", FailingThird, 0},
               {"positions that go back", PositionsGoingBack, 0},
               {"an entry a part cannot keep", host::RealOsCalls().readdir, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_readdirs = 0;
    t_readdirs = 0;
    host::os.readdir = k.readdir;
    Collected c;
    c.refusals = k.refusals;
    ASSERT_EQ(ListBig(&c), 0);
    ExpectEveryNameOnce(c);
    EXPECT_EQ(c.restarts, 1);
  }
}

}  // namespace
