// SPDX-License-Identifier: MIT
#include "host/small_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"
#include "host/os_calls.h"
#include "host/temp_names.h"
#include "host/whole_files.h"

namespace host {

// Reads and writes small files by name relative to an open folder descriptor, so the folder's own
// path is not looked up again. Both functions hand back a failed folder's error before they use
// its descriptor. The reader judges the file it has opened, not the name; the writer fills and
// flushes a new file before CreateNewFile's result gets the final name by link or rename.
DosError ReadFileInFolder(const Folder& folder, std::string_view name, size_t max, std::string* bytes, FileInfo* info) {
  if (folder.error != kNoError) return folder.error;
  // O_NONBLOCK keeps a FIFO under this name from stalling the open until a writer comes; the
  // S_ISREG test below then refuses it.
  int h = OpenAt(folder.dir.fd, std::string(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (h < 0) {
    if (errno == ENOENT) return RefuseAs(kFileNotFound, ENOENT);
    if (errno == ELOOP) return Refuse(kAccessDenied, "a symbolic link");
    if (errno == ENXIO) return Refuse(kAccessDenied, "not a regular file");
    return DosErrorFromErrno(errno);
  }
  struct stat st;
  if (os.fstat(h, &st) != 0) return CloseFailing(h, DosErrorFromErrno(errno));
  *info = InfoFromStat(st);
  if (!S_ISREG(st.st_mode)) return CloseFailing(h, Refuse(kAccessDenied, "not a regular file"));
  bytes->assign(max, '\0');
  size_t have = 0, got = 0;
  DosError err = kNoError;
  // A longer file is cut at `max` without an error, and after a failed read `bytes` keeps what
  // came before it.
  while (have < max && (err = ReadHandle(h, bytes->data() + have, max - have, &got)) == kNoError && got > 0)
    have += got;
  bytes->resize(have);
  os.close(h);
  return err;
}

DosError WriteNewFileInFolder(const Folder& folder, std::string_view name, std::string_view bytes, unsigned mode,
                         bool replace, FileInfo* info, void (*before_name)(const FileInfo&)) {
  if (folder.error != kNoError) return folder.error;
  const int dir = folder.dir.fd;
  const std::string final_name(name), temp = TempNameFor(name);
  int h = -1;
  bool named = false;
  if (DosError err = CreateNewFile(dir, temp, static_cast<mode_t>(mode), &h, &named)) return err;
  DosError err = WriteHandle(h, bytes.data(), bytes.size());
  if (err == kNoError) err = SyncHandle(h);
  if (err == kNoError) err = HandleInfo(h, info);
  if (err == kNoError && before_name != nullptr) before_name(*info);
  if (err == kNoError) {
    err = replace ? RenameNewFile(dir, h, &named, temp, final_name) : LinkNewFile(dir, h, named, temp, final_name);
    if (err == kNoError && replace) named = false;  // the temporary name is the final one now
  }
  // Needed after a successful link too: LinkNewFile only adds the final name, so a file that began
  // under the temporary one still has both.
  if (named) os.unlinkat(dir, temp.c_str(), 0);
  if (DosError e = CloseHandle(h); err == kNoError) err = e;
  // The folder too, so that the file is there after a power cut.
  if (err == kNoError) err = SyncHandle(dir);
  return err;
}

}  // namespace host
