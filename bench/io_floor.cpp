// SPDX-License-Identifier: MIT
// The floor of each benchmark case: the bytes a run must move, moved the way
// a run must move them and no other work. Reads in 1 MiB blocks; the copy and
// the export are written to a new file of no name in their folder, flushed,
// and renamed over the old one, the folder flushed (outputs appear only
// whole); a notice that exists is overwritten in place; the report goes to
// standard output in the same blocks; the same flushes to stable storage as
// the programs make.
//
//   io_floor update USER PERSON OUT REPORT_BYTES LOG LOG_BYTES
//            [NOTICE_DIR COUNT BYTES overwrite|create PROFILE_DIR]
//     (PERSON "-": not read; LOG "-": no log; with notices, the profile
//      folder is listed once, as a run must to know who has a profile)
//   io_floor export USER PERSON CSV CSV_BYTES
//   io_floor notices DIR COUNT BYTES overwrite|create
//     (overwrite: open + write + close of each existing U0000001.MSG ...;
//      create: O_CREAT|O_EXCL + write + close)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 1 << 20;
std::vector<char> g_block(kBlock, 'x');

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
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

void WriteBytes(int fd, unsigned long long bytes) {
  while (bytes > 0) {
    size_t n = bytes < kBlock ? static_cast<size_t>(bytes) : kBlock;
    if (write(fd, g_block.data(), n) != static_cast<ssize_t>(n)) Die("write");
    bytes -= n;
  }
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

int Update(char** a, bool with_notices) {
  NewFile out = OpenNew(a[2]);
  ReadAll(a[0], out.fd);
  if (std::strcmp(a[1], "-") != 0) ReadAll(a[1], -1);
  WriteBytes(1, std::strtoull(a[3], nullptr, 10));
  Commit(out);
  if (std::strcmp(a[4], "-") != 0) {
    int log = OpenOutput(a[4], O_APPEND);
    WriteBytes(log, std::strtoull(a[5], nullptr, 10));
    SyncClose(log);
  }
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
  WriteBytes(csv.fd, std::strtoull(a[3], nullptr, 10));
  Commit(csv);
  return 0;
}

int Notices(char** a) {
  std::string dir = std::string(a[0]) + "/";
  unsigned long count = std::strtoul(a[1], nullptr, 10);
  size_t bytes = std::strtoul(a[2], nullptr, 10);
  int flags = std::strcmp(a[3], "create") == 0 ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY;
  char name[32];
  for (unsigned long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "U%07lu.MSG", i);
    int fd = open((dir + name).c_str(), flags, 0644);
    if (fd < 0 || write(fd, g_block.data(), bytes) != static_cast<ssize_t>(bytes) || close(fd) != 0) Die(name);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "update" && (argc == 8 || argc == 13)) return Update(argv + 2, argc == 13);
  if (mode == "export" && argc == 6) return Export(argv + 2);
  if (mode == "notices" && argc == 6) return Notices(argv + 2);
  std::fprintf(stderr,
               "usage: io_floor update USER PERSON OUT REPORT_BYTES LOG LOG_BYTES\n"
               "                       [NOTICE_DIR COUNT BYTES overwrite|create PROFILE_DIR]\n"
               "       io_floor export USER PERSON CSV CSV_BYTES\n"
               "       io_floor notices DIR COUNT BYTES overwrite|create\n");
  return 2;
}
