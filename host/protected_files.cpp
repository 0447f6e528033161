#include "host/protected_files.h"

#include <vector>

#include "host/os_calls.h"

namespace host {
namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};
std::vector<FileId> g_protected;
FileId g_streams[2];  // standard output and error, when they are regular files
bool g_stream_regular[2] = {false, false};

bool Same(const FileId& id, const FileInfo& info) { return id.dev == info.dev && id.ino == info.ino; }

}  // namespace

void NoteStandardStreams() {
  for (int stream = 1; stream <= 2; ++stream) {
    struct stat st;
    bool regular = os.fstat(stream, &st) == 0 && S_ISREG(st.st_mode);
    g_stream_regular[stream - 1] = regular;
    if (regular) g_streams[stream - 1] = {st.st_dev, st.st_ino};
  }
}

int StandardStreamsSharing(const FileInfo& info) {
  if (!info.regular) return 0;
  int bits = 0;
  for (int i = 0; i < 2; ++i)
    if (g_stream_regular[i] && Same(g_streams[i], info)) bits |= 1 << i;
  return bits;
}

void Protect(const FileInfo& info) {
  if (info.regular) g_protected.push_back({info.dev, info.ino});
}

bool IsProtected(const FileInfo& info) {
  if (!info.regular) return false;
  if (StandardStreamsSharing(info) != 0) return true;
  for (const FileId& id : g_protected)
    if (Same(id, info)) return true;
  return false;
}

void ForgetProtectedFiles() {
  g_protected.clear();
  g_stream_regular[0] = g_stream_regular[1] = false;
}

}  // namespace host
