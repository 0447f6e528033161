// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD by tests: a file system without flock, as some
// network file systems are; with NO_OFD set, without open file description
// locks either.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

using Fcntl = int (*)(int, int, ...);

int Forward(const char* name, int fd, int cmd, void* arg) {
  if ((cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) && std::getenv("NO_OFD") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int flock(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Forward("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Forward("fcntl64", fd, cmd, arg);
}
