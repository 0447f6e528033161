// Output files still open. A stop writes out what waits in their buffers,
// so every record and line written before a failure stays written.
#pragma once

#include <cstddef>

#include "host/files.h"

using WriteOutProc = void (*)(void* file);

void TrackOutput(void* file, WriteOutProc write_out);
void UntrackOutput(void* file);

// The write-out of any file with `handle`, `buffer` and `pos` (bytes waiting).
template <typename File>
void WriteOutBuffer(void* p) {
  File* f = static_cast<File*>(p);
  if (f->pos > 0) host::WriteHandle(f->handle, f->buffer.data(), f->pos);
  f->pos = 0;
}
