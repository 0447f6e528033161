// SPDX-License-Identifier: MIT
// The dry run's look at room: what the night would write (the copy, the
// notices, the change log's block), each rounded up to whole blocks, beside
// the room free on each file system it goes to. A night that does not fit is
// warned of, one line per file system, before it stops with "Disk full".
#pragma once

#include <cstdint>
#include <string>

#include "host/free_space.h"
#include "updater/settings.h"

struct NightWrites {
  struct Place {
    bool known = false;  // the folder was there and its file system could be asked
    std::string folder;  // as shown
    host::FreeSpace space;
  };
  Place copy, notices, log;
  uint64_t copy_bytes = 0;
  uint64_t notice_bytes = 0;  // more than the notices there now take
  uint64_t new_notices = 0;   // notices that are not there yet (each a new name)
  uint64_t log_bytes = 0;
};

// Asks each folder the night writes in for its room (a folder that is not
// there is the run's to name, not this).
void StartNightWrites(NightWrites& w, const Settings& s, const std::string& log_path);
// One user's notice: `size` written where `existing` bytes are now.
void AddNotice(NightWrites& w, uint64_t size, uint64_t existing, bool there);
// The warnings' lines (CR LF ends), empty when the night fits.
std::string SpaceWarnings(const NightWrites& w);
