// SPDX-License-Identifier: MIT
// The floor of each benchmark case: the bytes a run must move, moved the way
// a run must move them and no other work. Reads in 1 MiB blocks; the copy and
// the export are written to a new file of no name in their folder, flushed,
// and renamed over the old one, the folder flushed (outputs appear only
// whole); a notice that exists is overwritten in place; the report goes to
// standard output in the same blocks; the same flushes to stable storage as
// the programs make (never of the report: the runs do not flush it).
//
// FLOOR_WRITE picks how the outputs are written, so that a calibration can
// take the best a floor can do: "plain" (each output after the other, the
// default), "wb:N" (the same, asking the kernel to start writing each flushed
// output back every N MiB, sync_file_range), "mix:N" (the outputs written by
// turns, a block each, with that write-back) or "threads:N" (each output on
// a thread of its own, with that write-back).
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/folder_listing.h"

namespace {

constexpr size_t kBlock = 1 << 20;
std::vector<char> g_block(kBlock, 'x');

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

struct WriteStrategy {
  unsigned long long writeback = 0;  // bytes between write-back requests (0: none)
  bool mix = false, threads = false;
};
WriteStrategy g_strategy;

void ReadStrategy() {
  const char* s = std::getenv("FLOOR_WRITE");
  if (s == nullptr || std::strcmp(s, "plain") == 0) return;
  const char* colon = std::strchr(s, ':');
  const std::string kind(s, colon ? static_cast<size_t>(colon - s) : std::strlen(s));
  g_strategy.writeback = colon ? std::strtoull(colon + 1, nullptr, 10) << 20 : 0;
  g_strategy.mix = kind == "mix";
  g_strategy.threads = kind == "threads";
  if (kind != "wb" && !g_strategy.mix && !g_strategy.threads) Die("FLOOR_WRITE");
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

// Reads `path` whole in blocks; with `out` >= 0 the blocks are written there.
unsigned long long ReadAll(const char* path, int out) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) Die(path);
  unsigned long long total = 0;
  ssize_t n;
  while ((n = read(fd, g_block.data(), kBlock)) > 0) {
    total += static_cast<unsigned long long>(n);
    if (out >= 0 && write(out, g_block.data(), static_cast<size_t>(n)) != n) Die("write");
  }
  if (n < 0) Die(path);
  close(fd);
  return total;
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

int Notices(char** a);

void ListFolder(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) Die(path);
  unsigned long entries = 0;
  while (readdir(d) != nullptr) ++entries;
  closedir(d);
  if (entries == 0) Die(path);
}

// The copy (the user file's blocks), the report and the log, written as
// the strategy says; the copy and the log flushed, the report not.
void WriteUpdateOutputs(const char* users, NewFile& out, unsigned long long report_bytes, int log,
                        unsigned long long log_bytes) {
  Sink copy{out.fd}, report{1, false}, changes{log};
  auto copy_all = [&] {
    std::vector<char> block(kBlock);
    const int in = open(users, O_RDONLY);
    if (in < 0) Die(users);
    for (ssize_t n; (n = read(in, block.data(), kBlock)) != 0;) {
      if (n < 0) Die(users);
      Put(copy, block.data(), static_cast<size_t>(n));
    }
    close(in);
    Commit(out);
  };
  auto bytes_to = [](Sink& o, unsigned long long bytes) {
    std::vector<char> block(kBlock, 'x');
    for (; bytes > 0; bytes -= std::min<unsigned long long>(bytes, kBlock))
      Put(o, block.data(), static_cast<size_t>(std::min<unsigned long long>(bytes, kBlock)));
  };
  if (g_strategy.threads) {
    std::thread a(copy_all), b([&] { bytes_to(report, report_bytes); });
    if (log >= 0) bytes_to(changes, log_bytes);
    a.join();
    b.join();
  } else if (g_strategy.mix) {
    // By turns: a block of the copy, then the report's and the log's share.
    const int in = open(users, O_RDONLY);
    if (in < 0) Die(users);
    const unsigned long long total = static_cast<unsigned long long>(lseek(in, 0, SEEK_END));
    lseek(in, 0, SEEK_SET);
    unsigned long long done = 0, report_done = 0, log_done = 0;
    for (ssize_t n; (n = read(in, g_block.data(), kBlock)) != 0;) {
      if (n < 0) Die(users);
      Put(copy, g_block.data(), static_cast<size_t>(n));
      done += static_cast<unsigned long long>(n);
      const unsigned long long r = total ? report_bytes * done / total : report_bytes;
      const unsigned long long l = total ? log_bytes * done / total : log_bytes;
      bytes_to(report, r - report_done);
      report_done = r;
      if (log >= 0) bytes_to(changes, l - log_done);
      log_done = l;
    }
    close(in);
    bytes_to(report, report_bytes - report_done);
    if (log >= 0) bytes_to(changes, log_bytes - log_done);
    Commit(out);
  } else {
    copy_all();
    bytes_to(report, report_bytes);
    if (log >= 0) bytes_to(changes, log_bytes);
  }
  if (log >= 0) SyncClose(log);
}

int Update(char** a, bool with_notices) {
  NewFile out = OpenNew(a[2]);
  if (std::strcmp(a[1], "-") != 0) ReadAll(a[1], -1);
  const int log = std::strcmp(a[4], "-") != 0 ? OpenOutput(a[4], O_APPEND) : -1;
  WriteUpdateOutputs(a[0], out, std::strtoull(a[3], nullptr, 10), log, std::strtoull(a[5], nullptr, 10));
  if (with_notices) {
    ListFolder(a[10]);
    Notices(a + 6);
  }
  return 0;
}

int Export(char** a) {
  ReadAll(a[0], -1);
  ReadAll(a[1], -1);
  NewFile csv = OpenNew(a[2]);
  Sink o{csv.fd};
  for (unsigned long long bytes = std::strtoull(a[3], nullptr, 10); bytes > 0;) {
    const size_t n = static_cast<size_t>(std::min<unsigned long long>(bytes, kBlock));
    Put(o, g_block.data(), n);
    bytes -= n;
  }
  Commit(csv);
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
    if (write(fd, g_block.data(), bytes) != static_cast<ssize_t>(bytes) || close(fd) != 0) Die(name);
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
