// SPDX-License-Identifier: MIT
// Work on every record of a file, done ahead of the run by helper threads.
// The helpers read the records of up to two files side by side (record i of
// each) by position, so the run's own reading of them is untouched, and
// leave an answer per record in a ring of chunks: the run takes the answers
// in order, and the helpers run at most the ring's length ahead of it, so
// memory stays fixed. Helpers change nothing the run sees but the answers; a record
// they could not read whole is handed to the work as missing (the run then
// reads it itself and meets the failure where it would have).
#pragma once

#include <cstddef>
#include <cstdint>

// The work: an answer of `answer_size` bytes per record, made by `answer` on
// a helper. `records[i]` is the record of input i, or nullptr when it could
// not be read whole. `room` is the helper's own, made by `make_room` before
// the helper starts (a helper allocates nothing) and ended by `end_room`.
struct AheadWork {
  size_t answer_size = 0;
  // Answers that mostly wait on the kernel (a look-up each): as many helpers
  // as there are other processors, up to fourteen.
  bool heavy = false;
  const void* context = nullptr;
  void (*answer)(const AheadWork& work, void* room, const uint8_t* const* records, uint8_t* out) = nullptr;
  void* (*make_room)(const AheadWork& work) = nullptr;
  void (*end_room)(void* room) = nullptr;
};

struct AheadInput {
  int fd = -1;
  size_t record_size = 0;
  uint64_t count = 0;  // whole records in the file
};

struct RecordsAhead;

// Starts up to six helpers, fourteen for heavy work (fewer when the process
// may run on fewer processors, one of them the run's) for records 0 to
// `records` - 1 of the inputs; nullptr when there is no second processor,
// fewer than a few thousand records or no thread could be made. `work` and
// `inputs` must outlive the helpers.
RecordsAhead* StartRecordsAhead(const AheadWork& work, const AheadInput* inputs, int input_count, uint64_t records);
// The answer for record `index` (asked in increasing order), valid until the
// run asks for a record of a later chunk; nullptr for a record of a chunk the
// run has passed (the caller then does the work itself).
const uint8_t* AnswerAhead(RecordsAhead* ahead, uint64_t index);
// Ends the helpers and waits for them.
void StopRecordsAhead(RecordsAhead* ahead);
