// SPDX-License-Identifier: MIT
#include "host/whole_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/case_index.h"
#include "host/dos_errors.h"
#include "host/lock_files.h"
#include "host/os_calls.h"
#include "host/outputs.h"
#include "host/process.h"
#include "host/protected_files.h"

namespace host {

namespace {

// A leftover temporary of a killed run: removed when it is ours.
DosError RemoveLeftoverTemp(int dir_fd, const std::string& temp) {
  struct stat st;
  if (os.fstatat(dir_fd, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != os.geteuid())
    return Refuse(kAccessDenied, "a file of another's under the temporary name");
  if (os.unlinkat(dir_fd, temp.c_str(), 0) != 0 && errno != ENOENT) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace

DosError CreateNewFile(int dir_fd, const std::string& temp, mode_t initial, int* fd, bool* named) {
  *named = false;
  if (DosError err = RemoveLeftoverTemp(dir_fd, temp)) return err;
  int h = OpenAt(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, initial);
  if (h < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return DosErrorFromErrno(errno);
    h = OpenAt(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, initial);
    if (h < 0) return DosErrorFromErrno(errno);
    *named = true;
  }
  *fd = h;
  return kNoError;
}

// Links the new file `fd` under `to` (never over a file there): from no name
// through /proc, or from its temporary name.
DosError LinkNewFile(int dir_fd, int fd, bool named, const std::string& temp, const std::string& to,
                Direction direction) {
  int r;
  if (named) {
    r = os.linkat(dir_fd, temp.c_str(), dir_fd, to.c_str(), 0);
  } else {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    r = os.linkat(AT_FDCWD, proc.c_str(), dir_fd, to.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (r != 0) return errno == EEXIST ? Refuse(kAccessDenied, "a file already there") : DosErrorFromErrno(errno, direction);
  return kNoError;
}

// Renames the new file over `to`, replacing what is there: under its
// temporary name first if it has none yet.
DosError RenameNewFile(int dir_fd, int fd, bool* named, const std::string& temp, const std::string& to) {
  // An ending signal between the link and the rename would leave the
  // temporary name behind (a small file has no clean-up of its own): held
  // off until the file has its name, or the temporary one is noted.
  HeldSignals held;
  HoldEndingSignals(&held);
  DosError err = kNoError;
  if (!*named) {
    err = LinkNewFile(dir_fd, fd, false, temp, temp, Direction::kWriting);
    if (err == kNoError) *named = true;
  }
  if (err == kNoError && os.renameat(dir_fd, temp.c_str(), dir_fd, to.c_str()) != 0)
    err = DosErrorFromErrno(errno, Direction::kWriting);
  ReleaseEndingSignals(held);
  return err;
}

namespace {

// The earlier file under the name, gone as soon as the new one exists: a run
// that fails or is killed from then on leaves no earlier copy to be taken for
// today's. A file put there meanwhile is left to the commit, which replaces it.
DosError DropEarlier(int dir_fd, const std::string& name, const FileInfo& was) {
  struct stat st;
  if (os.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kNoError : DosErrorFromErrno(errno);
  if (st.st_dev != was.dev || st.st_ino != was.ino) return kNoError;
  if (os.unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return DosErrorFromErrno(errno, Direction::kWriting);
  return kNoError;
}

}  // namespace


DosError CreateWholeOutput(std::string_view dos_path, int mode, WholeOutput* out, int* fd, std::string* host_path, PathStyle style) {
  OpenedPath p;
  if (DosError err = OpenPathFolder(dos_path, style, &p, host_path)) return err;
  Folder& folder = p.folder;
  bool exists = false;
  struct stat lst;
  std::string found;
  if (folder.prefix.empty()) {
    *host_path = out->path = folder.path;
    return RefuseNoFileName();
  }
  DosError err = LocateInFolder(folder, folder.prefix, &found, &exists, &lst);
  *host_path = folder.path + found;
  out->path = *host_path;
  out->name = found;
  out->dir_dev = folder.dir.dev;
  out->dir_ino = folder.dir.ino;
  if (err != kNoError) return err;
  if (DosError e = RefuseReserved(folder, found)) return e;
  if (exists) {
    if (S_ISLNK(lst.st_mode)) return Refuse(kAccessDenied, "a symbolic link");
    int h = OpenAt(folder.dir.fd, found, kOutputFlags, 0);
    if (h < 0) return OutputOpenError(errno);
    FileInfo info;
    uint64_t old_size = 0;
    if (DosError e = PrepareOutput(h, false, nullptr, S_ISREG(lst.st_mode) ? -1 : mode, &old_size)) return e;
    // In a folder the run guards already, that lock keeps other runs off;
    // elsewhere the file under the name is locked itself.
    if (S_ISREG(lst.st_mode) && !HoldsFolderLock(folder.dir))
      if (DosError e = LockHandle(h)) return CloseFailing(h, e);
    if (!S_ISREG(lst.st_mode)) {
      out->direct = true;  // a device: written as it is
      *fd = h;
      return kNoError;
    }
    (void)HandleInfo(h, &info);  // of a descriptor just opened: fails only for a bad one
    out->had_final = true;
    out->final_info = info;
    out->final_fd = h;
  }
  out->temp_name = TempNameFor(found);
  // The folder stays open for the commit and the clean-up.
  out->dir_fd = folder.dir.fd;
  folder.dir.fd = -1;
  const mode_t initial = mode >= 0 ? static_cast<mode_t>(mode & 0600) : 0600;
  int h = -1;
  if (DosError e = CreateNewFile(out->dir_fd, out->temp_name, initial, &h, &out->named_temp)) return e;
  DosError e = mode >= 0 && os.fchmod(h, static_cast<mode_t>(mode)) != 0 ? DosErrorFromErrno(errno) : kNoError;
  if (e == kNoError && out->had_final && out->drop_earlier) e = DropEarlier(out->dir_fd, found, out->final_info);
  if (e != kNoError) {
    DiscardWholeOutput(*out);
    return CloseFailing(h, e);
  }
  *fd = h;
  return kNoError;
}

DosError CommitWholeOutput(WholeOutput* out, int fd) {
  if (out->direct || out->committed) return kNoError;
  if (DosError err = HandleInfo(fd, &out->new_info)) return err;
  // A signal right after the rename finds the new file under the name.
  out->naming = true;
  const DosError err = RenameNewFile(out->dir_fd, fd, &out->named_temp, out->temp_name, out->name);
  out->committed = err == kNoError;
  out->naming = false;
  if (err != kNoError) return err;
  return SyncHandle(out->dir_fd);
}

void DiscardWholeOutput(const WholeOutput& out) {
  if (out.committed || !out.named_temp || out.dir_fd < 0) return;
  os.unlinkat(out.dir_fd, out.temp_name.c_str(), 0);
}

void RemoveOutput(const WholeOutput& out) {
  if (out.dir_fd < 0 || out.direct || !(out.committed || out.naming)) return;
  // A clean-up: what cannot go stays, with nothing to say.
  (void)RemoveFileIfSame(out.dir_fd, out.name.c_str(), out.new_info.dev, out.new_info.ino);
}


bool NameIsFile(int dir_fd, const char* name, dev_t dev, ino_t ino) {
  struct stat st;
  return os.fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

namespace {

// The file `path` names (not followed where it is a link): false for none.
bool Located(std::string_view path, PathStyle style, OpenedPath* p, std::string* found, struct stat* st) {
  std::string shown;
  bool exists = false;
  if (OpenPathFolder(path, style, p, &shown) != kNoError || p->folder.prefix.empty()) return false;
  return LocateInFolder(p->folder, p->folder.prefix, found, &exists, st) == kNoError && exists;
}

}  // namespace

void RemoveEarlierOutput(std::string_view dos_path, std::string_view keep_path, PathStyle keep_style) {
  OpenedPath p, k;
  std::string found, kept;
  struct stat st, keep;
  // A letter-case variant stays, for today's copy to take its name again.
  if (!Located(dos_path, kDosPath, &p, &found, &st) || found != p.folder.prefix) return;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != os.geteuid() || (st.st_mode & 0200) == 0) return;
  if (RefuseReserved(p.folder, found) != kNoError || ProtectedAs(InfoFromStat(st)) != nullptr) return;
  // Beside another letter-case form, today's copy would take that one's name.
  std::string variant;
  if (FindCaseVariant(p.folder.dir, found, &variant) != kFileNotFound) return;
  if (!keep_path.empty() && Located(keep_path, keep_style, &k, &kept, &keep) &&
      os.fstatat(k.folder.dir.fd, kept.c_str(), &keep, 0) == 0 && keep.st_dev == st.st_dev && keep.st_ino == st.st_ino)
    return;
  // A clean-up: what cannot go stays, with nothing to say.
  (void)RemoveFileIfSame(p.folder.dir.fd, found.c_str(), st.st_dev, st.st_ino);
}

DosError RemoveFileIfSame(int dir_fd, const char* name, dev_t dev, ino_t ino) {
  struct stat st;
  if (os.fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DosErrorFromErrno(errno);
  if (st.st_dev != dev || st.st_ino != ino) return Refuse(kAccessDenied, "another file");
  if (os.unlinkat(dir_fd, name, 0) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

}  // namespace host
