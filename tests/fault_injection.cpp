// SPDX-License-Identifier: MIT
#include "tests/fault_injection.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "host/os_calls.h"

namespace test {
namespace {

// The plan in force, read by Fails on every call that reaches it; ArmFault replaces it and starts
// the count again.
FaultPlan g_plan;
// Atomic: helper threads read the user and person files through the seam too.
std::atomic<long long> g_counted{0};

// What a call can plausibly fail with: kInterruptible calls may see EINTR, kWrite calls are those
// that `writes_only` leaves in, and kOther takes part in neither special plan.
enum Kind { kOther, kInterruptible, kWrite };

// Counts one operation and says whether it is to fail; sets errno if so.
bool Fails(Kind kind) {
  // Calls that the plan leaves out return before the count goes up, so `fail_at` numbers only the
  // calls that could fail under this plan. An EINTR plan still includes kWrite calls.
  if (g_plan.writes_only && kind != kWrite) return false;
  if (g_plan.error == EINTR && kind == kOther) return false;
  const long long n = ++g_counted;
  // With `fail_at` zero nothing fails but the count goes on, so a test can first learn how many
  // operations there are and then fail them one by one.
  if (g_plan.fail_at == 0) return false;
  // With `fail_at` 3 the third operation fails; a sticky plan also fails the fourth and all later
  // ones, as a disk that stays full would.
  if (n == g_plan.fail_at || (g_plan.sticky && n > g_plan.fail_at)) {
    errno = g_plan.error;
    return true;
  }
  return false;
}

// Standard input, output and error are left out, so that messages still get through and do not
// shift the numbering. The check stands before Fails in the callers for that reason: Fails itself
// counts.
bool Counted(int fd) { return fd > 2; }
// The table in place when the plan was armed (a test may have swapped an entry).
host::OsCalls g_next;
const host::OsCalls& Real() { return g_next; }

// The wrappers share one pattern: a chosen call returns the failure value with errno set by Fails
// and does not reach the real function; otherwise it is passed on unchanged.
int Open(const char* path, int flags, mode_t mode) {
  return Fails(kInterruptible) ? -1 : Real().open(path, flags, mode);
}
int Openat(int dir_fd, const char* name, int flags, mode_t mode) {
  return Fails(kInterruptible) ? -1 : Real().openat(dir_fd, name, flags, mode);
}
int Fstatat(int dir_fd, const char* name, struct stat* st, int flags) {
  return Fails(kOther) ? -1 : Real().fstatat(dir_fd, name, st, flags);
}
ssize_t Read(int fd, void* buf, size_t n) {
  return Counted(fd) && Fails(kInterruptible) ? -1 : Real().read(fd, buf, n);
}
ssize_t Write(int fd, const void* buf, size_t n) {
  return Counted(fd) && Fails(kWrite) ? -1 : Real().write(fd, buf, n);
}
off_t Lseek(int fd, off_t offset, int whence) {
  return Counted(fd) && Fails(kOther) ? -1 : Real().lseek(fd, offset, whence);
}
int Close(int fd) {
  if (Counted(fd) && Fails(kInterruptible)) {
    Real().close(fd);  // the descriptor is released all the same, as a failed close does
    return -1;
  }
  return Real().close(fd);
}
int Fstat(int fd, struct stat* st) { return Counted(fd) && Fails(kOther) ? -1 : Real().fstat(fd, st); }
int Stat(const char* path, struct stat* st) { return Fails(kOther) ? -1 : Real().stat(path, st); }
int Fchmod(int fd, mode_t mode) { return Fails(kOther) ? -1 : Real().fchmod(fd, mode); }
// Counted as a write, like fsync below: both can report a full or failing disk, so a plan for
// writes alone must reach them.
int Ftruncate(int fd, off_t length) { return Fails(kWrite) ? -1 : Real().ftruncate(fd, length); }
int Fsync(int fd) { return Fails(kWrite) ? -1 : Real().fsync(fd); }
int Flock(int fd, int operation) { return Fails(kInterruptible) ? -1 : Real().flock(fd, operation); }
int Fcntl(int fd, int command, int argument) {
  return Counted(fd) && Fails(kOther) ? -1 : Real().fcntl(fd, command, argument);
}
int Unlink(const char* path) { return Fails(kOther) ? -1 : Real().unlink(path); }
int Unlinkat(int dir_fd, const char* name, int flags) { return Fails(kOther) ? -1 : Real().unlinkat(dir_fd, name, flags); }
int Linkat(int old_dir, const char* old_name, int new_dir, const char* new_name, int flags) {
  return Fails(kOther) ? -1 : Real().linkat(old_dir, old_name, new_dir, new_name, flags);
}
int Renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
  return Fails(kOther) ? -1 : Real().renameat(old_dir, old_name, new_dir, new_name);
}
int Fchown(int fd, uid_t owner, gid_t group) { return Fails(kOther) ? -1 : Real().fchown(fd, owner, group); }
int Faccessat(int dir_fd, const char* name, int mode, int flags) {
  return Fails(kOther) ? -1 : Real().faccessat(dir_fd, name, mode, flags);
}
int Lock(int fd, int command, struct flock* lock) {
  return Fails(kInterruptible) ? -1 : Real().lock(fd, command, lock);
}
DIR* Opendir(const char* path) { return Fails(kOther) ? nullptr : Real().opendir(path); }
DIR* Fdopendir(int fd) { return Fails(kOther) ? nullptr : Real().fdopendir(fd); }
// A null result also means the end of the folder; the errno that Fails sets is what lets a caller
// see a failure.
struct dirent* Readdir(DIR* dir) { return Fails(kOther) ? nullptr : Real().readdir(dir); }
ssize_t Readlink(const char* path, char* buf, size_t n) {
  return Fails(kOther) ? -1 : Real().readlink(path, buf, n);
}
ssize_t Pread(int fd, void* buf, size_t n, off_t offset) {
  return Counted(fd) && Fails(kInterruptible) ? -1 : Real().pread(fd, buf, n, offset);
}
int Fstatfs(int fd, struct statfs* st) { return Fails(kOther) ? -1 : Real().fstatfs(fd, st); }
int SyncFileRange(int fd, off_t offset, off_t bytes, unsigned int flags) {
  return Fails(kOther) ? -1 : Real().sync_file_range(fd, offset, bytes, flags);
}

}  // namespace

// Puts the counting wrappers into the program's table of system calls. May be called again for a
// new plan; the wrappers stay in place afterwards.
void ArmFault(const FaultPlan& plan) {
  g_plan = plan;
  g_counted = 0;
  host::OsCalls& os = host::os;
  // Saved only while the wrappers are not installed yet. Saving them on a second call would make
  // Real() lead back to the wrapper itself, and each call would recurse without end.
  if (os.open != Open) g_next = os;
  os.open = Open;
  os.openat = Openat;
  os.fstatat = Fstatat;
  os.read = Read;
  os.write = Write;
  os.lseek = Lseek;
  os.close = Close;
  os.fstat = Fstat;
  os.stat = Stat;
  os.fchmod = Fchmod;
  os.ftruncate = Ftruncate;
  os.fsync = Fsync;
  os.flock = Flock;
  os.fcntl = Fcntl;
  os.unlink = Unlink;
  os.unlinkat = Unlinkat;
  os.linkat = Linkat;
  os.renameat = Renameat;
  os.fchown = Fchown;
  os.faccessat = Faccessat;
  os.lock = Lock;
  os.opendir = Opendir;
  os.fdopendir = Fdopendir;
  os.readdir = Readdir;
  os.readlink = Readlink;
  os.pread = Pread;
  os.fstatfs = Fstatfs;
  os.sync_file_range = SyncFileRange;
}

// The operations counted since the last ArmFault, including those that were made to fail.
long long CountedOperations() { return g_counted; }

}  // namespace test
