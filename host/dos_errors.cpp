#include "host/dos_errors.h"

#include <cerrno>

namespace host {

int DosErrorFromErrno(int e, Direction direction) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EROFS: return 150;
    case ENXIO:
    case ENODEV: return 152;
    case ESPIPE: return 156;
    default:
      if (direction == Direction::kWriting) return 160;
      if (direction == Direction::kReading) return 161;
      return 162;
  }
}

}  // namespace host
