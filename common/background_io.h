// SPDX-License-Identifier: MIT
// A file's reads or writes made by a thread of its own, a buffer ahead of or
// behind the run: the run fills (or takes records from) one buffer while the
// other is written (or read). One operation is in flight at a time; the run
// takes its result before the next operation on the file, so a write failure
// surfaces at most one buffer later than a write made in place, and a read
// failure where the run needs the bytes that could not be read.
#pragma once

#include <cstddef>
#include <cstdint>

struct BackgroundIo;

// A thread for one file, or nullptr when there is no second processor to run
// it on or no thread could be made (the file is then read or written in place).
BackgroundIo* StartBackgroundIo();
// Starts writing `n` bytes at `data` (untouched until AwaitIo) to `fd`.
void SubmitWrite(BackgroundIo* io, int fd, const uint8_t* data, size_t n);
// Starts one read of up to `n` bytes of `fd` into `data` (the calls a file
// sees are those of a read made in place).
void SubmitRead(BackgroundIo* io, int fd, uint8_t* data, size_t n);
// Waits for the operation submitted: its error (host::WriteHandle's or
// host::ReadHandle's), the reason, and for a read the bytes read.
int AwaitIo(BackgroundIo* io, const char** reason, size_t* bytes = nullptr);
// Ends the thread (nothing may be in flight).
void StopBackgroundIo(BackgroundIo* io);
