// SPDX-License-Identifier: MIT
#include "host/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>

#include "host/os_calls.h"
#include "host/process.h"

namespace host {
namespace {

// ext2, ext3 and ext4 share the magic number and the hash positions of
// indexed folders (a 63-bit pair of hashes, so below 2^63). A folder that is
// not indexed has byte offsets as positions: the first part lists it whole,
// and the others find nothing or cannot seek that far (then the folder is
// listed once more on one thread).
constexpr long kExtMagic = 0xEF53;
constexpr uint64_t kTopPosition = uint64_t{1} << 63;
// A part for every 64 KiB of folder (some 2,000 names): below that a
// thread costs more than it saves.
constexpr uint64_t kBytesAPart = 64 * 1024;

struct Part {
  int dir_fd = -1;
  uint64_t from = 0, to = 0;  // the positions of the part's entries
  unsigned index = 0;
  EntrySink* sink = nullptr;
  int error = 0;
  bool by_position = true;    // false: the whole folder, positions not looked at
  bool out_of_order = false;  // the positions did not grow: not hash positions after all
};

// Lists the entries at positions from `from` up to `to`: each entry's
// d_off is the position of the entry after it, so the part ends with the
// entry whose successor belongs to the next part.
void ListPart(Part& p) {
  const int fd = Retried([&] { return os.openat(p.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) {
    p.error = errno;
    return;
  }
  if (p.from != 0 && os.lseek(fd, static_cast<off_t>(p.from), SEEK_SET) != static_cast<off_t>(p.from)) {
    p.error = errno != 0 ? errno : EIO;
    os.close(fd);
    return;
  }
  DIR* d = os.fdopendir(fd);
  if (d == nullptr) {
    p.error = errno;
    os.close(fd);
    return;
  }
  uint64_t last = p.from;
  for (;;) {
    errno = 0;
    const struct dirent* e = os.readdir(d);
    if (e == nullptr) {
      p.error = errno;
      break;
    }
    if (!p.by_position) {
      p.sink->note(p.sink->context, p.index, e->d_name);  // on the caller's thread: never false
      continue;
    }
    const auto next = static_cast<uint64_t>(e->d_off);
    if (next < last) {
      p.out_of_order = true;
      break;
    }
    last = next;
    if (!p.sink->note(p.sink->context, p.index, e->d_name)) {
      p.error = ENOMEM;
      break;
    }
    if (next >= p.to) break;
  }
  os.closedir(d);
}

void* PartThread(void* arg) {
  ListPart(*static_cast<Part*>(arg));
  return nullptr;
}

unsigned PartsFor(int dir_fd, uint64_t dir_size) {
  const uint64_t by_size = dir_size / kBytesAPart;
  // Each part opens the folder once more.
  if (by_size < 2 || !DescriptorsToSpare(kMostListingParts)) return 1;
  struct statfs fs;
  if (os.fstatfs(dir_fd, &fs) != 0 || fs.f_type != kExtMagic) return 1;
  return static_cast<unsigned>(std::min<uint64_t>({by_size, ThreadsToUse(), kMostListingParts}));
}

// The folder in parts, one on this thread: false when a part went wrong.
bool ListInParts(int dir_fd, EntrySink& sink, unsigned parts) {
  Part part[kMostListingParts];
  for (unsigned k = 0; k < parts; ++k) {
    part[k].dir_fd = dir_fd;
    part[k].from = kTopPosition / parts * k;
    part[k].to = k + 1 == parts ? ~uint64_t{0} : kTopPosition / parts * (k + 1);
    part[k].index = k;
    part[k].sink = &sink;
  }
  pthread_t thread[kMostListingParts];
  bool started[kMostListingParts] = {};
  for (unsigned k = 1; k < parts; ++k) started[k] = StartQuietThread(&thread[k], PartThread, &part[k]);
  ListPart(part[0]);
  for (unsigned k = 1; k < parts; ++k) {
    if (started[k]) os.pthread_join(thread[k], nullptr);
    else ListPart(part[k]);  // no thread: done here, after the others
  }
  for (unsigned k = 0; k < parts; ++k)
    if (part[k].error != 0 || part[k].out_of_order) return false;
  return true;
}

}  // namespace

int ListFolder(int dir_fd, uint64_t dir_size, EntrySink& sink) {
  const unsigned parts = PartsFor(dir_fd, dir_size);
  if (parts > 1) {
    sink.parts = parts;
    if (ListInParts(dir_fd, sink, parts)) return 0;
    sink.restart(sink.context);
  }
  sink.parts = 1;
  Part whole;
  whole.dir_fd = dir_fd;
  whole.sink = &sink;
  whole.by_position = false;
  ListPart(whole);
  return whole.error;
}

}  // namespace host
