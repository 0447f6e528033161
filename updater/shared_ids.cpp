// SPDX-License-Identifier: MIT
#include "updater/shared_ids.h"

#include <algorithm>

#include "common/user_records.h"
#include "host/shift_jis.h"

namespace {

// Past this many IDs that may repeat, the second reading would cost more
// than it tells: the count says so instead.
constexpr size_t kMostMaybe = 100000;
// Bounds only the list of record numbers: SharedId::users goes on counting, and FormatSharedIds
// adds " ..." when it exceeds the numbers kept.
constexpr size_t kRecordsShown = 5;

}  // namespace

void StartSharedIds(SharedIds& ids, uint64_t users) { host::Allocate(ids.seen, host::FilterWords(users)); }

// The filter is asked before the ID is marked; the other way round each ID would find itself. The
// second user of an ID puts its capitals into maybe, and a third adds them again.
void NoteId(SharedIds& ids, std::string_view id) {
  const uint64_t h = host::HashOfCapitals(id);
  if (host::MayHold(ids.seen, h) && ids.maybe.size() < kMostMaybe) ids.maybe.push_back(host::UpperCaseShiftJis(id));
  host::Mark(ids.seen, h);
}

std::vector<SharedId> FindSharedIds(SharedIds& ids, RecordFile& users) {
  std::vector<SharedId> shared;
  if (ids.maybe.empty()) return shared;
  // Sorted and without repeats, maybe can be searched by halves, and an ID's place in it is also
  // its place in counts.
  std::sort(ids.maybe.begin(), ids.maybe.end());
  ids.maybe.erase(std::unique(ids.maybe.begin(), ids.maybe.end()), ids.maybe.end());
  std::vector<SharedId> counts(ids.maybe.size());
  UserRecord user{};
  SeekRecord(users, 0);
  // A failed read ends the loop with the counts incomplete; ProcessUsers calls CheckIO before
  // anything is told from them.
  for (uint64_t i = 0; i < users.count && !IOErrorPending(); ++i) {
    ReadRecord(users, user.bytes);
    if (!host::MayHold(ids.seen, host::HashOfCapitals(UserId(user)))) continue;
    const std::string capitals = host::UpperCaseShiftJis(UserId(user));
    auto it = std::lower_bound(ids.maybe.begin(), ids.maybe.end(), capitals);
    if (it == ids.maybe.end() || *it != capitals) continue;
    SharedId& c = counts[static_cast<size_t>(it - ids.maybe.begin())];
    if (c.users++ == 0) c.id = std::string(UserId(user));
    if (c.records.size() < kRecordsShown) c.records.push_back(i + 1);
  }
  // An ID the filter merely mistook for a repeat has one user here and is dropped.
  for (SharedId& c : counts)
    if (c.users > 1) shared.push_back(std::move(c));
  return shared;
}

std::string FormatSharedIds(const std::vector<SharedId>& shared, std::string_view prefix) {
  std::string out;
  for (const SharedId& s : shared) {
    out += std::string(prefix) + "the ID " + s.id + " is shared by " + std::to_string(s.users) + " users (records";
    for (uint64_t r : s.records) {
      out += ' ';
      out += std::to_string(r);
    }
    if (s.users > s.records.size()) out += " ...";
    out += "): their notices and profiles are one file\r\n";
  }
  return out;
}
