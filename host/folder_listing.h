// SPDX-License-Identifier: MIT
// Listing every entry of a folder held open by descriptor. A large folder on
// a file system whose directory positions are the hash values of the names
// (ext2, ext3 and ext4, where a seek may name any hash and the listing goes
// on from the first entry at or after it) is listed by several threads at
// once, each over its own range of positions. Anywhere else, and whenever a
// part goes wrong, it is listed once more on the caller's thread alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

constexpr unsigned kMostListingParts = 12;

// Where the entries go. `note` is called for every entry, "." and ".."
// included, with the part that found it (below `parts`); when `parts` > 1
// the parts call it at the same time, on threads of their own, where it must
// neither stop the program nor use operator new: false gives the part up
// (then the folder is listed on the caller's thread). `restart` forgets what
// was noted, when a listing in parts is given up for a listing on one thread.
struct EntrySink {
  void* context = nullptr;
  bool (*note)(void* context, unsigned part, std::string_view name) = nullptr;
  void (*restart)(void* context) = nullptr;
  unsigned parts = 1;  // set by ListFolder before the first entry
};

// Lists the folder `dir_fd` (of `dir_size` bytes) through a descriptor of
// its own: 0 when every entry was noted, or the errno of the failure.
int ListFolder(int dir_fd, uint64_t dir_size, EntrySink& sink);

}  // namespace host
