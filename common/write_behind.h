// SPDX-License-Identifier: MIT
// An output written behind the run: a thread of its own makes the write of a
// full buffer while the run fills the next one. One write is in flight at a
// time; its result is taken before the next write of the file, before any
// other operation on it and at every stop but one by a signal, so a failure
// surfaces at most one buffer later than a write made in place would.
#pragma once

#include <cstddef>
#include <cstdint>

struct BehindWriter;

// A writer for one file, or nullptr when there is no second processor to run
// it on or no thread could be made (the file is then written in place).
BehindWriter* StartBehindWriter();
// Starts writing `n` bytes at `data` (which stay untouched until Await) to
// the descriptor `fd`.
void SubmitWrite(BehindWriter* w, int fd, const uint8_t* data, size_t n);
// Waits for the write submitted: its error (host::WriteHandle's) and reason.
int AwaitWrite(BehindWriter* w, const char** reason);
// Ends the thread (no write may be in flight).
void StopBehindWriter(BehindWriter* w);
