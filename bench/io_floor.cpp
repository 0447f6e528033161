// SPDX-License-Identifier: MIT
// The floor of each benchmark case: the bytes a run must move, moved the way
// a run must move them and no other work, as fast as a small C program can:
// buffers made once (no allocation, no clearing on the way), blocks of
// FLOOR_BLOCK KiB (default 128: a block that stays in a core's cache is
// copied in and out of the kernel faster than one of 1 MiB), the C++
// library linked in (nothing to load but the C library). The copy and the export are written to a new file of
// no name in their folder, flushed, and renamed over the old one, the folder
// flushed (outputs appear only whole); a notice that exists is overwritten
// in place; the report goes to standard output; the same flushes to stable
// storage as the programs make (never of the report: the runs do not flush
// it).
//
// FLOOR_WRITE picks how the work is spread, so that a calibration can take
// the best a floor of each kind can do. On one thread: "plain" (each file
// after the other, the default), "wb:N" (the same, asking the kernel to start
// writing each flushed output back every N MiB, sync_file_range), "mix:N"
// (the outputs written by turns, a block each, the inputs read as they go,
// with that write-back). Reading ahead on a second thread while the first
// writes every output, by turns: "ahead:N" (both inputs, the user file's
// blocks handed over in a ring) or "apart:N" (the person file; the writer
// reads the blocks it copies itself). An output per thread: "threads:N" (each input and each output on
// a thread of its own).
//
//   io_floor update USER PERSON OUT REPORT_BYTES LOG LOG_BYTES
//            [NOTICE_DIR COUNT BYTES overwrite|create PROFILE_DIR]
//     (PERSON "-": not read; LOG "-": no log; with notices, the profile
//      folder is listed once, as a run must to know who has a profile)
//   io_floor export USER PERSON CSV CSV_BYTES
//   io_floor notices DIR COUNT BYTES overwrite|create
//     (overwrite: open + write + close of each existing U0000001.MSG ...;
//      create: O_CREAT|O_EXCL + write + close; FLOOR_SMALL_IDS: u0000001.MSG
//      ...; FLOOR_NOTICE_CHECK: an fstat after each open of an existing one)
//   io_floor lookups DIR THREADS
//     (the profile rule's kernel work: one listing of DIR, made as the runs
//      make it, then a look-up (fstatat) of each name listed, spread over
//      THREADS threads)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/folder_listing.h"

namespace {

constexpr size_t kMostBlock = size_t{4} << 20;
constexpr unsigned kRing = 8;  // blocks read ahead
size_t g_block = size_t{128} << 10;

// The blocks, made once: the ring read ahead, a scratch block per reader, and
// the bytes written to the outputs that are not copies.
alignas(4096) char g_ring[kRing][kMostBlock];
alignas(4096) char g_scratch[3][kMostBlock];
alignas(4096) char g_fill[kMostBlock];

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

enum class Kind { kPlain, kMix, kAhead, kApart, kThreads };
struct WriteStrategy {
  unsigned long long writeback = 0;  // bytes between write-back requests (0: none)
  Kind kind = Kind::kPlain;
};
WriteStrategy g_strategy;

void ReadStrategy() {
  if (const char* b = std::getenv("FLOOR_BLOCK")) {
    g_block = std::strtoull(b, nullptr, 10) << 10;
    if (g_block == 0 || g_block > kMostBlock) Die("FLOOR_BLOCK");
  }
  std::memset(g_fill, 'x', g_block);
  const char* s = std::getenv("FLOOR_WRITE");
  if (s == nullptr || std::strcmp(s, "plain") == 0) return;
  const char* colon = std::strchr(s, ':');
  const std::string kind(s, colon ? static_cast<size_t>(colon - s) : std::strlen(s));
  g_strategy.writeback = colon ? std::strtoull(colon + 1, nullptr, 10) << 20 : 0;
  if (kind == "mix") g_strategy.kind = Kind::kMix;
  else if (kind == "ahead") g_strategy.kind = Kind::kAhead;
  else if (kind == "apart") g_strategy.kind = Kind::kApart;
  else if (kind == "threads") g_strategy.kind = Kind::kThreads;
  else if (kind != "wb") Die("FLOOR_WRITE");
}

// An output being written: how much, and where the write-back stands.
struct Sink {
  int fd = -1;
  bool flushed = true;  // written back (the report is not)
  unsigned long long written = 0, sent = 0;
};

void Put(Sink& o, const char* data, size_t n) {
  if (write(o.fd, data, n) != static_cast<ssize_t>(n)) Die("write");
  o.written += n;
  if (o.flushed && g_strategy.writeback && o.written - o.sent >= g_strategy.writeback) {
    sync_file_range(o.fd, static_cast<off_t>(o.sent), static_cast<off_t>(o.written - o.sent), SYNC_FILE_RANGE_WRITE);
    o.sent = o.written;
  }
}

// `bytes` of filler, in blocks.
void Fill(Sink& o, unsigned long long bytes) {
  for (size_t n; bytes > 0; bytes -= n) {
    n = static_cast<size_t>(std::min<unsigned long long>(bytes, g_block));
    Put(o, g_fill, n);
  }
}

// An input read in blocks; -1 ("-"): nothing to read.
struct Source {
  int fd = -1;
  unsigned long long size = 0, done = 0;
};

Source OpenInput(const char* path) {
  Source s;
  if (std::strcmp(path, "-") == 0) return s;
  struct stat st;
  s.fd = open(path, O_RDONLY);
  if (s.fd < 0 || fstat(s.fd, &st) != 0) Die(path);
  s.size = static_cast<unsigned long long>(st.st_size);
  return s;
}

// Reads into `to` up to `bytes` (a block at most); the bytes read.
size_t ReadSome(Source& s, char* to, unsigned long long bytes) {
  if (s.fd < 0 || bytes == 0) return 0;
  const ssize_t n = read(s.fd, to, static_cast<size_t>(std::min<unsigned long long>(bytes, g_block)));
  if (n < 0) Die("read");
  s.done += static_cast<unsigned long long>(n);
  return static_cast<size_t>(n);
}

// Reads `s` on until it has `upto` bytes read (whole: its size).
void ReadUpTo(Source& s, unsigned long long upto, char* scratch) {
  while (s.done < std::min(upto, s.size))
    if (ReadSome(s, scratch, std::min(upto, s.size) - s.done) == 0) break;
}

// The share of `total` that goes with `done` of `of`.
unsigned long long ShareOf(unsigned long long total, unsigned long long done, unsigned long long of) {
  return of ? static_cast<unsigned long long>(static_cast<long double>(total) * done / of) : total;
}

int OpenOutput(const char* path, int extra) {
  int fd = open(path, O_WRONLY | O_CREAT | extra, 0644);
  if (fd < 0) Die(path);
  return fd;
}

void SyncClose(int fd) {
  if (fsync(fd) != 0) Die("fsync");
  close(fd);
}

// A whole output: a file of no name in the folder of `path`.
struct NewFile {
  std::string path, dir;
  int fd = -1;
};

NewFile OpenNew(const char* path) {
  NewFile f{path, ".", -1};
  if (const char* slash = std::strrchr(path, '/')) f.dir.assign(path, static_cast<size_t>(slash - path));
  f.fd = open(f.dir.c_str(), O_TMPFILE | O_WRONLY, 0640);
  if (f.fd < 0) Die("O_TMPFILE");
  return f;
}

// Flushed, named, renamed over the old file; the folder flushed.
void Commit(NewFile& f) {
  if (fsync(f.fd) != 0) Die("fsync");
  const std::string temp = f.path + ".floor-new", proc = "/proc/self/fd/" + std::to_string(f.fd);
  unlink(temp.c_str());
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) Die("linkat");
  if (rename(temp.c_str(), f.path.c_str()) != 0) Die("rename");
  close(f.fd);
  int d = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (d < 0) Die(f.dir.c_str());
  SyncClose(d);
}

// The blocks of the main input (the user file) read ahead on a thread of
// its own, the other input (the person file) read along in step; the writer
// takes the blocks in order.
// The counters are 32 bits: futex words, waited on with no lock.
struct Ring {
  size_t length[kRing] = {};
  alignas(64) std::atomic<uint32_t> filled{0};
  alignas(64) std::atomic<uint32_t> taken{0};
};

// Waits until `counter` passes `value`, looking a little before it sleeps.
void WaitPast(std::atomic<uint32_t>& counter, uint32_t value) {
  for (int spin = 0; spin < 2000; ++spin)
    if (counter.load(std::memory_order_acquire) > value) return;
  for (uint32_t seen; (seen = counter.load(std::memory_order_acquire)) <= value;) counter.wait(seen);
}

void ReadAhead(Ring& ring, Source& main, Source& other) {
  for (uint32_t k = 0;; ++k) {
    if (k >= kRing) WaitPast(ring.taken, k - kRing);
    const size_t n = ReadSome(main, g_ring[k % kRing], main.size - main.done);
    ReadUpTo(other, main.size ? ShareOf(other.size, main.done, main.size) : other.size, g_scratch[0]);
    ring.length[k % kRing] = n;
    ring.filled.store(k + 1, std::memory_order_release);
    ring.filled.notify_one();
    if (n == 0) return;
  }
}

// Block k of the ring once read (its length; 0: the end).
size_t TakeBlock(Ring& ring, uint32_t k) {
  WaitPast(ring.filled, k);
  return ring.length[k % kRing];
}

void ReleaseBlock(Ring& ring, uint32_t k) {
  ring.taken.store(k + 1, std::memory_order_release);
  ring.taken.notify_one();
}

int Notices(char** a);

void ListFolder(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) Die(path);
  unsigned long entries = 0;
  while (readdir(d) != nullptr) ++entries;
  closedir(d);
  if (entries == 0) Die(path);
}

// The outputs besides the main one (the report, the log), each with its
// bytes; `flushed` ones are written back and flushed.
struct Extra {
  Sink sink;
  unsigned long long bytes = 0, done = 0;
};

// Writes each extra's share of `done` out of `total`.
void ExtrasTo(Extra* extras, int count, unsigned long long done, unsigned long long total) {
  for (int i = 0; i < count; ++i) {
    const unsigned long long want = ShareOf(extras[i].bytes, done, total);
    Fill(extras[i].sink, want - extras[i].done);
    extras[i].done = want;
  }
}

// The main output `out` is a copy of `main` (copy) or `out_bytes` of filler
// written as `main` and `other` are read (export); the extras go with it. As
// the strategy says, the copy is committed and the flushed extras synced.
void Move(Source& main, Source& other, NewFile& out, bool copy, unsigned long long out_bytes, Extra* extras,
          int count) {
  Sink o{out.fd};
  const unsigned long long total = copy ? main.size : out_bytes;
  unsigned long long done = 0;
  auto put = [&](const char* data, size_t n) {
    Put(o, data, n);
    done += n;
  };
  auto filler_to = [&](unsigned long long upto) {
    if (upto > done) Fill(o, upto - done), done = upto;
  };
  const Kind kind = g_strategy.kind;
  if (kind == Kind::kPlain) {
    ReadUpTo(other, other.size, g_scratch[0]);
    if (copy) {
      for (size_t n; (n = ReadSome(main, g_scratch[1], main.size - main.done)) > 0;) put(g_scratch[1], n);
    } else {
      ReadUpTo(main, main.size, g_scratch[1]);
      filler_to(total);
    }
    ExtrasTo(extras, count, total, total);
  } else if (kind == Kind::kMix || kind == Kind::kApart) {
    std::thread aside;
    if (kind == Kind::kApart) aside = std::thread([&] { ReadUpTo(other, other.size, g_scratch[0]); });
    for (size_t n; (n = ReadSome(main, g_scratch[1], main.size - main.done)) > 0;) {
      if (kind == Kind::kMix) ReadUpTo(other, ShareOf(other.size, main.done, main.size), g_scratch[0]);
      if (copy) put(g_scratch[1], n);
      else filler_to(ShareOf(total, main.done, main.size));
      ExtrasTo(extras, count, done, total);
    }
    if (aside.joinable()) aside.join();
    ReadUpTo(other, other.size, g_scratch[0]);
    filler_to(total);
    ExtrasTo(extras, count, total, total);
  } else if (kind == Kind::kAhead) {
    Ring ring;
    unsigned long long read = 0;  // of `main`, as taken here (the reader counts its own)
    std::thread reader([&] { ReadAhead(ring, main, other); });
    for (uint32_t k = 0;; ++k) {
      const size_t n = TakeBlock(ring, k);
      if (n == 0) break;
      read += n;
      if (copy) put(g_ring[k % kRing], n);
      ReleaseBlock(ring, k);
      if (!copy) filler_to(ShareOf(total, read, main.size));
      ExtrasTo(extras, count, done, total);
    }
    reader.join();
    filler_to(total);
    ExtrasTo(extras, count, total, total);
  } else {
    std::vector<std::thread> helpers;
    helpers.emplace_back([&] { ReadUpTo(other, other.size, g_scratch[0]); });
    for (int i = 0; i < count; ++i) helpers.emplace_back([&, i] { ExtrasTo(extras + i, 1, total, total); });
    if (copy) {
      for (size_t n; (n = ReadSome(main, g_scratch[1], main.size - main.done)) > 0;) put(g_scratch[1], n);
    } else {
      std::thread reader([&] { ReadUpTo(main, main.size, g_scratch[1]); });
      filler_to(total);
      reader.join();
    }
    for (std::thread& h : helpers) h.join();
  }
  Commit(out);
}

int Update(char** a, bool with_notices) {
  NewFile out = OpenNew(a[2]);
  Source users = OpenInput(a[0]), persons = OpenInput(a[1]);
  Extra extras[2];
  int count = 0;
  extras[count++] = Extra{Sink{1, false}, std::strtoull(a[3], nullptr, 10)};
  const int log = std::strcmp(a[4], "-") != 0 ? OpenOutput(a[4], O_APPEND) : -1;
  if (log >= 0) extras[count++] = Extra{Sink{log}, std::strtoull(a[5], nullptr, 10)};
  Move(users, persons, out, true, 0, extras, count);
  close(users.fd);
  if (persons.fd >= 0) close(persons.fd);
  if (log >= 0) SyncClose(log);
  if (with_notices) {
    ListFolder(a[10]);
    Notices(a + 6);
  }
  return 0;
}

int Export(char** a) {
  Source users = OpenInput(a[0]), persons = OpenInput(a[1]);
  NewFile csv = OpenNew(a[2]);
  Move(users, persons, csv, false, std::strtoull(a[3], nullptr, 10), nullptr, 0);
  close(users.fd);
  close(persons.fd);
  return 0;
}

int Notices(char** a) {
  std::string dir = std::string(a[0]) + "/";
  unsigned long count = std::strtoul(a[1], nullptr, 10);
  size_t bytes = std::strtoul(a[2], nullptr, 10);
  int flags = std::strcmp(a[3], "create") == 0 ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY;
  // FLOOR_SMALL_IDS: the names an ID in small letters gives (u0000001.MSG).
  const char* form = std::getenv("FLOOR_SMALL_IDS") ? "u%07lu.MSG" : "U%07lu.MSG";
  // FLOOR_NOTICE_CHECK: each existing notice also asked what it is once open
  // (fstat), the check a run makes before it changes a byte of an output.
  const bool check = std::getenv("FLOOR_NOTICE_CHECK") != nullptr && (flags & O_CREAT) == 0;
  char name[32];
  struct stat st;
  for (unsigned long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, form, i);
    int fd = open((dir + name).c_str(), flags, 0644);
    if (fd < 0 || (check && fstat(fd, &st) != 0)) Die(name);
    if (write(fd, g_fill, bytes) != static_cast<ssize_t>(bytes) || close(fd) != 0) Die(name);
  }
  return 0;
}

// The listing as the runs make it (host/folder_listing: in parts on ext4),
// the names kept by part; then the look-ups.
struct Listed {
  std::vector<std::string> names[host::kMostListingParts];
};

bool KeepName(void* context, unsigned part, std::string_view name) {
  if (name != "." && name != "..") static_cast<Listed*>(context)->names[part].emplace_back(name);
  return true;
}

void ForgetNames(void* context) {
  for (std::vector<std::string>& v : static_cast<Listed*>(context)->names) v.clear();
}

int Lookups(char** a) {
  const int dir = open(a[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (dir < 0 || fstat(dir, &st) != 0) Die(a[0]);
  Listed listed;
  host::EntrySink sink{&listed, KeepName, ForgetNames};
  if (host::ListFolder(dir, static_cast<uint64_t>(st.st_size), sink) != 0) Die(a[0]);
  std::vector<const std::string*> names;
  for (const std::vector<std::string>& part : listed.names)
    for (const std::string& n : part) names.push_back(&n);
  const unsigned threads = static_cast<unsigned>(std::max(1L, std::strtol(a[1], nullptr, 10)));
  std::vector<std::thread> helpers;
  for (unsigned t = 0; t < threads; ++t)
    helpers.emplace_back([&, t] {
      struct stat found;
      for (size_t i = t; i < names.size(); i += threads)
        if (fstatat(dir, names[i]->c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) Die(names[i]->c_str());
    });
  for (std::thread& h : helpers) h.join();
  close(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReadStrategy();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "update" && (argc == 8 || argc == 13)) return Update(argv + 2, argc == 13);
  if (mode == "export" && argc == 6) return Export(argv + 2);
  if (mode == "notices" && argc == 6) return Notices(argv + 2);
  if (mode == "lookups" && argc == 4) return Lookups(argv + 2);
  std::fprintf(stderr,
               "usage: io_floor update USER PERSON OUT REPORT_BYTES LOG LOG_BYTES\n"
               "                       [NOTICE_DIR COUNT BYTES overwrite|create PROFILE_DIR]\n"
               "       io_floor export USER PERSON CSV CSV_BYTES\n"
               "       io_floor notices DIR COUNT BYTES overwrite|create\n"
               "       io_floor lookups DIR THREADS\n");
  return 2;
}
