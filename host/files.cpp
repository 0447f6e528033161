#include "host/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/os_calls.h"

namespace host {
namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};
std::vector<FileId> g_protected;

bool IsProtected(const struct stat& st) {
  for (const FileId& id : g_protected)
    if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
  return false;
}

// The resolved directory and the name of a DOS path; 3 when the directory
// does not exist.
int ResolveParts(std::string_view dos_path, std::string* dir, SplitPath* split) {
  // A NUL byte would end the name early and make it name another file.
  if (dos_path.find('\0') != std::string_view::npos) return 3;
  *split = SplitHostPath(HostPathFromDos(dos_path));
  return ResolveDirectory(split->dir, dir);
}

// Where an existing entry named by `dos_path` lives: the exact path when it
// exists, else the first letter-case variant. `*exists` tells which; `*st`
// then holds its status.
int Locate(std::string_view dos_path, std::string* path, bool* exists, struct stat* st) {
  *exists = false;
  SplitPath split;
  std::string dir;
  if (int err = ResolveParts(dos_path, &dir, &split)) return err;
  *path = dir + split.name;
  if (split.name.empty()) return 2;
  if (SurelyAbsent(dir, split.name)) return 0;
  if (os.stat(path->c_str(), st) == 0) {
    *exists = true;
    return 0;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  std::string variant;
  if (FindCaseVariant(dir, split.name, &variant)) {
    *path = dir + variant;
    *exists = os.stat(path->c_str(), st) == 0;
  }
  return 0;
}

// The status of an open file; closes it on failure.
int StatOpen(int h, struct stat* st) {
  if (os.fstat(h, st) == 0) return 0;
  int err = DosErrorFromErrno(errno);
  os.close(h);
  return err;
}

// Refuses, closing it, an open file that must not be overwritten.
int RefuseProtected(int h, const struct stat& st) {
  // No write bit means read-only for everyone, as on the old host; root too.
  if ((S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) || IsProtected(st)) {
    os.close(h);
    return 5;
  }
  return 0;
}

}  // namespace

int OpenForReading(std::string_view dos_path, int* fd) {
  std::string path;
  bool exists = false;
  struct stat st;
  if (int err = Locate(dos_path, &path, &exists, &st)) return err;
  if (!exists) return 2;
  if (S_ISDIR(st.st_mode)) return 5;
  int h = os.open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (h < 0) return DosErrorFromErrno(errno);
  *fd = h;
  return 0;
}

namespace {

int Create(std::string_view dos_path, int mode, bool truncate, int* fd, uint64_t* old_size) {
  SplitPath split;
  std::string dir;
  if (int err = ResolveParts(dos_path, &dir, &split)) return err;
  if (split.name.empty()) return 3;
  std::string path = dir + split.name;
  // The common case, a file that exists as named, costs one open.
  int h = os.open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  bool created = false;
  if (h < 0 && errno == ENOENT) {
    std::string variant;
    if (FindCaseVariant(dir, split.name, &variant)) {
      path = dir + variant;
      h = os.open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    } else {
      mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0666;
      h = os.open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL, initial);
      if (h >= 0) {
        created = true;
        NoteCreated(dir, split.name);
      } else if (errno == ENOENT) {
        return 3;
      }
    }
  }
  if (h < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (int err = StatOpen(h, &st)) return err;
  const bool regular = S_ISREG(st.st_mode);
  *old_size = regular && !created ? static_cast<uint64_t>(st.st_size) : 0;
  if (!created) {
    if (int err = RefuseProtected(h, st)) return err;
    if (regular && truncate && os.ftruncate(h, 0) != 0) {
      int err = DosErrorFromErrno(errno, Direction::kWriting);
      os.close(h);
      return err;
    }
  }
  if (mode >= 0 && regular && os.fchmod(h, static_cast<mode_t>(mode)) != 0) {
    int err = DosErrorFromErrno(errno);
    os.close(h);
    return err;
  }
  *fd = h;
  return 0;
}

}  // namespace

int CreateForWriting(std::string_view dos_path, int mode, int* fd) {
  uint64_t old_size = 0;
  return Create(dos_path, mode, true, fd, &old_size);
}

int CreateForOverwriting(std::string_view dos_path, int* fd, uint64_t* old_size) {
  return Create(dos_path, -1, false, fd, old_size);
}

int TruncateHandle(int fd, uint64_t size) {
  if (os.ftruncate(fd, static_cast<off_t>(size)) != 0) return DosErrorFromErrno(errno, Direction::kWriting);
  return 0;
}

int OpenForAppending(std::string_view dos_path, int* fd) {
  std::string path;
  bool exists = false;
  struct stat st;
  if (int err = Locate(dos_path, &path, &exists, &st)) return err;
  if (!exists) return 2;
  int h = os.open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_APPEND, 0);
  if (h < 0) return DosErrorFromErrno(errno);
  if (int err = StatOpen(h, &st)) return err;
  if (int err = RefuseProtected(h, st)) return err;
  *fd = h;
  return 0;
}

int ReadHandle(int fd, void* buf, size_t n, size_t* got) {
  ssize_t r;
  do r = os.read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  if (r < 0) return DosErrorFromErrno(errno, Direction::kReading);
  *got = static_cast<size_t>(r);
  return 0;
}

int WriteHandle(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = os.write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return DosErrorFromErrno(errno, Direction::kWriting);
    if (r == 0) return 101;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return 0;
}

int SeekHandle(int fd, uint64_t position) {
  if (os.lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return 0;
}

int CloseHandle(int fd) {
  if (os.close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, Direction::kWriting);
  return 0;
}

int HandleSize(int fd, uint64_t* size) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

int HandleMode(int fd, unsigned* mode, bool* regular) {
  struct stat st;
  if (os.fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  *mode = st.st_mode & 07777;
  *regular = S_ISREG(st.st_mode);
  return 0;
}

int GetFileMode(std::string_view dos_path, unsigned* mode, std::string* host_path) {
  bool exists = false;
  struct stat st;
  if (int err = Locate(dos_path, host_path, &exists, &st)) return err;
  if (!exists) return 2;
  *mode = st.st_mode & 07777;
  return 0;
}

int SetHostFileMode(const char* host_path, unsigned mode) {
  if (os.chmod(host_path, static_cast<mode_t>(mode)) != 0) return DosErrorFromErrno(errno);
  return 0;
}

int ProtectFromOverwrite(std::string_view dos_path) {
  std::string path;
  bool exists = false;
  struct stat st;
  int err = Locate(dos_path, &path, &exists, &st);
  if (err == 0 && exists) g_protected.push_back({st.st_dev, st.st_ino});
  return err == 2 || err == 3 ? 0 : err;  // nothing there: nothing to protect
}

void ForgetProtectedFiles() { g_protected.clear(); }

bool FindFirst(std::string_view dos_path, FoundEntry* found) {
  std::string path;
  bool exists = false;
  struct stat st;
  if (Locate(dos_path, &path, &exists, &st) != 0 || !exists) return false;
  found->is_directory = S_ISDIR(st.st_mode);
  uint64_t size = found->is_directory ? 0 : static_cast<uint64_t>(st.st_size);
  found->size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  return true;
}

}  // namespace host
