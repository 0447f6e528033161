/*
 * Lists open files, each with the function that writes out its buffer, for one pass at
 * termination; the list holds bare pointers, so a file must be untracked before it is destroyed.
 */
#include "common/open_outputs.h"

#include <algorithm>
#include <vector>

#include "host/process.h"

namespace {

struct OpenOutput {
  void* file;
  WriteOutProc write_out;
};
std::vector<OpenOutput> g_open;

void WriteOutAll() {
  for (const OpenOutput& o : g_open) o.write_out(o.file);
  g_open.clear();
}

}  // namespace

void TrackOutput(void* file, WriteOutProc write_out) {
  g_open.push_back({file, write_out});
  host::AddFinalFlush(WriteOutAll);
}

void UntrackOutput(void* file) {
  std::erase_if(g_open, [file](const OpenOutput& o) { return o.file == file; });
}
