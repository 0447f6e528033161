// The real system calls behind the seam, each wrapped with the fault plan.
#include "host/os_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

FaultPlan g_plan;
long long g_counted = 0;

// Counts one operation and says whether it is to fail; sets errno if so.
bool Fails(bool is_write) {
  if (g_plan.writes_only && !is_write) return false;
  ++g_counted;
  if (g_plan.fail_at == 0) return false;
  if (g_counted == g_plan.fail_at || (g_plan.sticky && g_counted > g_plan.fail_at)) {
    errno = g_plan.error;
    return true;
  }
  return false;
}

bool IsStandardStream(int fd) { return fd >= 0 && fd <= 2; }

int GuardedOpen(const char* path, int flags, mode_t mode) {
  if (Fails(false)) return -1;
  return ::open(path, flags, mode);
}
ssize_t GuardedRead(int fd, void* buf, size_t n) {
  if (!IsStandardStream(fd) && Fails(false)) return -1;
  return ::read(fd, buf, n);
}
ssize_t GuardedWrite(int fd, const void* buf, size_t n) {
  if (!IsStandardStream(fd) && Fails(true)) return -1;
  return ::write(fd, buf, n);
}
off_t GuardedLseek(int fd, off_t offset, int whence) {
  if (!IsStandardStream(fd) && Fails(false)) return -1;
  return ::lseek(fd, offset, whence);
}
int GuardedClose(int fd) {
  if (!IsStandardStream(fd) && Fails(false)) {
    ::close(fd);  // the descriptor is released all the same, as a failed close does
    return -1;
  }
  return ::close(fd);
}
int GuardedFstat(int fd, struct stat* st) {
  if (!IsStandardStream(fd) && Fails(false)) return -1;
  return ::fstat(fd, st);
}
int GuardedStat(const char* path, struct stat* st) {
  if (Fails(false)) return -1;
  return ::stat(path, st);
}
int GuardedChmod(const char* path, mode_t mode) {
  if (Fails(false)) return -1;
  return ::chmod(path, mode);
}
int GuardedFchmod(int fd, mode_t mode) {
  if (Fails(false)) return -1;
  return ::fchmod(fd, mode);
}
int GuardedFtruncate(int fd, off_t length) {
  if (Fails(true)) return -1;
  return ::ftruncate(fd, length);
}
DIR* GuardedOpendir(const char* path) {
  if (Fails(false)) return nullptr;
  return ::opendir(path);
}
struct dirent* GuardedReaddir(DIR* dir) {
  if (Fails(false)) return nullptr;
  return ::readdir(dir);
}
int GuardedClosedir(DIR* dir) { return ::closedir(dir); }
ssize_t GuardedReadlink(const char* path, char* buf, size_t n) {
  if (Fails(false)) return -1;
  return ::readlink(path, buf, n);
}
// The clock cannot fail on the old host, so it is never a planned fault.
int GuardedLocaltime(struct tm* out) {
  time_t now = ::time(nullptr);
  return ::localtime_r(&now, out) ? 0 : -1;
}

const OsCalls kReal = {
    GuardedOpen,     GuardedRead,  GuardedWrite,    GuardedLseek,   GuardedClose,
    GuardedFstat,    GuardedStat,  GuardedChmod,    GuardedFchmod,  GuardedFtruncate,
    GuardedOpendir,  GuardedReaddir, GuardedClosedir, GuardedReadlink, GuardedLocaltime,
};

}  // namespace

OsCalls os = kReal;

const OsCalls& RealOsCalls() { return kReal; }

void ArmFault(const FaultPlan& plan) {
  g_plan = plan;
  g_counted = 0;
}

long long CountedOperations() { return g_counted; }

}  // namespace host
