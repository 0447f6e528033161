// SPDX-License-Identifier: MIT
#include "updater/user_lookahead.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/records_ahead.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/os_calls.h"
#include "host/process.h"

namespace {

struct Answer {
  bool done;  // false: the run reads and evaluates this user itself
  UserAhead user;
};

struct Lookahead {
  AheadWork work;
  AheadInput inputs[2];
  const Settings* settings = nullptr;
  Date today{};
  const host::Folder* folder = nullptr;          // the profile folder, when a helper may look in it
  std::shared_ptr<const host::CaseIndex> index;  // its names, idem
  bool persons = false;                          // the person file is read
  RecordsAhead* ahead = nullptr;
};

// A helper's own: a name, and its descriptor of the profile folder.
struct HelperRoom {
  const Lookahead* a = nullptr;
  std::string name;
  int dir_fd = -1;
  bool own_fd = false;
  bool unsure = false;  // the user at hand needs the run's own profile look-up
};

Lookahead* g_ahead = nullptr;
thread_local HelperRoom* t_room = nullptr;  // the helper's own, for the profile probe

// The profile rule's question asked by a helper: the folder's index, and a
// look-up only for a name that may be there. What it cannot be sure of it
// leaves to the run.
bool PeekProfile(const Settings&, std::string_view id, uint32_t* size) {
  HelperRoom& room = *t_room;
  if (!host::IsPlainFileName(id)) return false;
  if (room.a->folder == nullptr) {
    room.unsure = true;
    return false;
  }
  room.name.assign(id);
  room.name += ".PRF";
  switch (host::PeekInFolder(*room.a->folder, room.dir_fd, *room.a->index, room.name, size)) {
    case host::Peek::kAbsent: return false;
    case host::Peek::kFound: return true;
    case host::Peek::kUnsure: break;
  }
  room.unsure = true;
  return false;
}

void AnswerUser(const AheadWork& work, void* r, const uint8_t* const* records, uint8_t* out) {
  const Lookahead& a = *static_cast<const Lookahead*>(work.context);
  HelperRoom& room = *static_cast<HelperRoom*>(r);
  Answer& answer = *reinterpret_cast<Answer*>(out);
  answer.done = false;
  if (records[0] == nullptr || (a.persons && records[1] == nullptr)) return;
  UserAhead& u = answer.user;
  std::memcpy(u.user.bytes, records[0], kUserRecordSize);
  PersonRecord person;  // read only when there is one
  if (a.persons) std::memcpy(person.bytes, records[1], kPersonRecordSize);
  t_room = &room;
  room.unsure = false;
  u.e = EvaluateFlags(*a.settings, u.user, person, a.today, PeekProfile);
  if (room.unsure) return;
  SetUserFlags(u.user, u.e.new_flags);
  u.line_length = static_cast<uint8_t>(FormatReportLine(u.line, u.user, u.e.points, u.e.old_flags, u.e.new_flags));
  answer.done = true;
}

void* MakeRoom(const AheadWork& work) {
  const Lookahead& a = *static_cast<const Lookahead*>(work.context);
  auto* room = new HelperRoom;
  room->a = &a;
  room->name.reserve(kUserId.capacity + 4);
  if (a.folder == nullptr) return room;
  // A descriptor of its own where the limit leaves room for every helper's.
  room->dir_fd = host::DescriptorsToSpare(16) ? host::OpenFolderAgain(*a.folder) : -1;
  room->own_fd = room->dir_fd >= 0;
  if (!room->own_fd) room->dir_fd = a.folder->dir.fd;
  return room;
}

void EndRoom(void* r) {
  auto* room = static_cast<HelperRoom*>(r);
  if (room->own_fd) host::os.close(room->dir_fd);
  delete room;
}

// A folder a helper may look in: listed, and its names the run's own.
bool Peekable(const host::Folder& f) { return f.error == host::kNoError && !f.exact_name && f.prefix.empty(); }

}  // namespace

void StartUserLookahead(const Settings& s, Date today, const RecordFile& users, const RecordFile* persons,
                        const host::Folder* profiles) {
  if (g_ahead || users.position != 0) return;
  if (users.record_size != kUserRecordSize || (persons && persons->record_size != kPersonRecordSize)) return;
  auto* a = new Lookahead;
  a->settings = &s;
  a->today = today;
  if (profiles && Peekable(*profiles)) {
    a->index = host::PinCaseIndex(profiles->dir);
    if (a->index && host::IndexListed(*a->index)) a->folder = profiles;
  }
  // A look-up for one user in four or more: the helpers mostly wait on them.
  a->work.heavy = a->folder && host::NamesListed(*a->index) >= users.count / 4;
  a->inputs[0] = {users.file.handle, kUserRecordSize, users.count};
  a->persons = persons != nullptr;
  if (persons) a->inputs[1] = {persons->file.handle, kPersonRecordSize, persons->count};
  a->work.answer_size = sizeof(Answer);
  a->work.context = a;
  a->work.answer = AnswerUser;
  a->work.make_room = MakeRoom;
  a->work.end_room = EndRoom;
  a->ahead = StartRecordsAhead(a->work, a->inputs, persons ? 2 : 1, users.count);
  if (a->ahead == nullptr) {
    delete a;
    return;
  }
  g_ahead = a;
}

const UserAhead* UserFromLookahead(uint64_t index) {
  if (g_ahead == nullptr) return nullptr;
  const uint8_t* got = AnswerAhead(g_ahead->ahead, index);
  if (got == nullptr) return nullptr;
  const Answer& answer = *reinterpret_cast<const Answer*>(got);
  return answer.done ? &answer.user : nullptr;
}

void StopUserLookahead() {
  Lookahead* a = g_ahead;
  if (a == nullptr) return;
  StopRecordsAhead(a->ahead);
  g_ahead = nullptr;
  delete a;
}
