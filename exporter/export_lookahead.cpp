// SPDX-License-Identifier: MIT
#include "exporter/export_lookahead.h"

#include <cstring>

#include "common/records_ahead.h"
#include "common/user_records.h"
#include "exporter/export_line.h"

namespace {

// Lets helper threads format export lines before the run asks for them. StartExportLookahead
// describes the two files and the work, AnswerLine fills one Answer per record index on the
// helpers' side, and LineFromLookahead hands the line to the run or tells it to do the work
// itself. StopExportLookahead must come last, as it frees what the lines point into.
struct Answer {
  bool made;
  uint16_t length;
  char line[kMaxExportLine];
};

struct Lookahead {
  AheadWork work;
  AheadInput inputs[2];
  RecordsAhead* ahead = nullptr;
};

Lookahead* g_ahead = nullptr;

void AnswerLine(const AheadWork&, void*, const uint8_t* const* records, uint8_t* out) {
  Answer& answer = *reinterpret_cast<Answer*>(out);
  answer.made = records[0] != nullptr && records[1] != nullptr;
  // `length` and `line` stay unset here, so a reader must test `made` first.
  if (!answer.made) return;
  UserRecord user;
  PersonRecord person;
  std::memcpy(user.bytes, records[0], kUserRecordSize);
  std::memcpy(person.bytes, records[1], kPersonRecordSize);
  answer.length = static_cast<uint16_t>(FormatExportLine(answer.line, user, person));
}

}  // namespace

void StartExportLookahead(const RecordFile& users, const RecordFile& persons) {
  if (g_ahead || users.position != 0 || persons.position != 0) return;
  // AnswerLine copies exactly these sizes from each record, so files opened with other sizes get
  // no helpers.
  if (users.record_size != kUserRecordSize || persons.record_size != kPersonRecordSize) return;
  auto* a = new Lookahead;
  a->inputs[0] = {users.file.handle, kUserRecordSize, users.count};
  a->inputs[1] = {persons.file.handle, kPersonRecordSize, persons.count};
  a->work.answer_size = sizeof(Answer);
  a->work.answer = AnswerLine;
  a->ahead = StartRecordsAhead(a->work, a->inputs, 2, users.count);
  if (a->ahead == nullptr) {
    delete a;
    return;
  }
  // Set only once the helpers run; while it is null, LineFromLookahead answers false and the run
  // formats every line.
  g_ahead = a;
}

bool LineFromLookahead(uint64_t index, std::string_view* line) {
  if (g_ahead == nullptr) return false;
  const uint8_t* got = AnswerAhead(g_ahead->ahead, index);
  if (got == nullptr) return false;
  const Answer& answer = *reinterpret_cast<const Answer*>(got);
  if (!answer.made) return false;
  *line = std::string_view(answer.line, answer.length);
  return true;
}

void StopExportLookahead() {
  if (g_ahead == nullptr) return;
  // The helpers work from `work` and `inputs` inside the struct, so they end before it is deleted.
  StopRecordsAhead(g_ahead->ahead);
  delete g_ahead;
  g_ahead = nullptr;
}
