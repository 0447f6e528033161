// SPDX-License-Identifier: MIT
#include "host/protected_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>

#include "host/os_calls.h"
#include "host/shift_jis.h"

namespace host {
namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};
struct ProtectedFile {
  FileId id;
  std::string as;
};
std::deque<ProtectedFile> g_protected;  // a deque: an `as` stays where it is
struct ReservedName {
  FileId dir;
  std::string name;
  std::string as;
  std::string as_other_case;  // the name met in another letter case
};
std::deque<ReservedName> g_reserved;
FileId g_streams[2];  // standard output and error, when they are regular files
bool g_stream_regular[2] = {false, false};

bool Same(const FileId& id, const FileInfo& info) { return id.dev == info.dev && id.ino == info.ino; }

// "the same file as the user file" met as another spelling of the name:
// "the user file's name in another letter case" (it is no file yet).
std::string InOtherCase(const std::string& as) {
  constexpr std::string_view kSameAsThe = "the same file as the ", kSameAs = "the same file as ";
  if (as.starts_with(kSameAsThe)) return "the " + as.substr(kSameAsThe.size()) + "'s name in another letter case";
  if (as.starts_with(kSameAs)) return "the name of " + as.substr(kSameAs.size()) + " in another letter case";
  return as + " in another letter case";
}

}  // namespace

void NoteStandardStreams() {
  for (int stream = 1; stream <= 2; ++stream) {
    struct stat st;
    // A closed descriptor fails fstat and counts as not regular, like a terminal or a pipe.
    bool regular = os.fstat(stream, &st) == 0 && S_ISREG(st.st_mode);
    g_stream_regular[stream - 1] = regular;
    if (regular) g_streams[stream - 1] = {st.st_dev, st.st_ino};
  }
}

// Both streams redirected into one file give 1 | 2 = 3; ProtectedAs then names standard output.
int StandardStreamsSharing(const FileInfo& info) {
  if (!info.regular) return 0;
  int bits = 0;
  for (int i = 0; i < 2; ++i)
    if (g_stream_regular[i] && Same(g_streams[i], info)) bits |= 1 << i;
  return bits;
}

void Protect(const FileInfo& info, std::string as) {
  if (info.regular) g_protected.push_back({{info.dev, info.ino}, std::move(as)});
}

const char* ProtectedAs(const FileInfo& info) {
  if (!info.regular) return nullptr;
  if (int streams = StandardStreamsSharing(info))
    return streams & 1 ? "the same file as standard output" : "the same file as standard error";
  for (const ProtectedFile& p : g_protected)
    if (Same(p.id, info)) return p.as.c_str();
  return nullptr;
}

void ReserveName(dev_t dir_dev, ino_t dir_ino, std::string_view name, std::string as) {
  std::string other = InOtherCase(as);
  g_reserved.push_back({{dir_dev, dir_ino}, std::string(name), std::move(as), std::move(other)});
}

const char* ReservedAs(dev_t dir_dev, ino_t dir_ino, std::string_view name, int dir_fd) {
  for (const ReservedName& r : g_reserved) {
    if (r.dir.dev != dir_dev || r.dir.ino != dir_ino || !SameIgnoringCase(r.name, name)) continue;
    // Another spelling of the name that is a file of its own is no "same file".
    struct stat st;
    const bool apart = r.name != name && dir_fd >= 0 &&
                       os.fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return apart ? r.as_other_case.c_str() : r.as.c_str();
  }
  return nullptr;
}

// Ends the life of the pointers ProtectedAs and ReservedAs returned from the lists. The stream
// checks stay off until NoteStandardStreams runs again.
void ForgetProtectedFiles() {
  g_protected.clear();
  g_reserved.clear();
  g_stream_regular[0] = g_stream_regular[1] = false;
}

}  // namespace host
