// SPDX-License-Identifier: MIT
#include "host/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {

// Turns paths into folders held open and looks names up in them. ResolveFolder splits off the last
// name as the folder's prefix, OpenFolder adds the descriptor, and the look-ups work relative to
// it. A failure stays in the folder's `error`, which the checks and FindInFolder test first, so a
// folder that did not open can still be handed to them. CloseFolder ends the use.
int OpenAt(int dir_fd, const std::string& name, int flags, mode_t mode) {
  return Retried([&] { return os.openat(dir_fd, name.c_str(), flags, mode); });
}

// Takes the error already worked out, since the close may overwrite errno.
int CloseFailing(int h, int err) {
  os.close(h);
  return err;
}

// Directories commonly have a link count above 1, so only regular files count. A file with two
// names is reported when another account owns it, not when the effective user does.
bool IsOthersHardLink(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1 && st.st_uid != os.geteuid();
}

namespace {

// The first of `forms` that is an entry of the folder: kNoError with
// `*which` its number (-1: none of them) and `*st` its own status.
int FirstFormThere(int dir_fd, const NameForms& forms, int* which, struct stat* st) {
  *which = -1;
  for (int i = 0; i < forms.count; ++i) {
    if (os.fstatat(dir_fd, forms.name[i].c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
      *which = i;
      return kNoError;
    }
    // Only a missing form lets the search go on; after another failure it is unknown which form is
    // there.
    if (errno != ENOENT) return DosErrorFromErrno(errno);
  }
  return kNoError;
}

// The size find-first tells of an entry: 0 for a directory, else its size cut
// to 32 bits.
uint32_t FoundSize(const struct stat& st) {
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // A file of 5 GiB gives 0xFFFFFFFF, not the 1 GiB that dropping the high bits would leave.
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

}  // namespace

// A missing name is kNoError with `*exists` false, so callers must test both before they read
// `*lst`. `*found` then normally keeps the name as asked for. The folder's `error` is not looked
// at here; callers test it first.
int LocateInFolder(const Folder& folder, const std::string& name, std::string* found, bool* exists,
                   struct stat* lst) {
  *exists = false;
  *found = name;
  if (name.empty()) return RefuseAs(kFileNotFound, ENOENT);
  if (!folder.exact_name) {
    // The folder's index names the forms that may be there: one look-up for
    // a name that is, mostly none for one that is not.
    NameForms forms;
    // When the index cannot give the forms, the look-ups below decide instead.
    if (CandidateNames(folder.dir, name, &forms) == kNoError) {
      int which = -1;
      if (int err = FirstFormThere(folder.dir.fd, forms, &which, lst)) return err;
      if (which >= 0) {
        *found = forms.name[which];
        *exists = true;
        return kNoError;
      }
      // With no further forms possible, none found means absent; otherwise the slower search goes
      // on.
      if (!forms.more) return kNoError;
    }
  }
  // The spelling as given wins over a variant that differs in case.
  if (os.fstatat(folder.dir.fd, name.c_str(), lst, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    return kNoError;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno);
  if (folder.exact_name) return kNoError;
  std::string variant;
  int err = FindCaseVariant(folder.dir, name, &variant);
  if (err == kFileNotFound) return kNoError;
  if (err != kNoError) return err;
  *found = variant;
  // The variant may have been removed since it was found: ENOENT leaves `*exists` false and is no
  // error.
  if (os.fstatat(folder.dir.fd, found->c_str(), lst, AT_SYMLINK_NOFOLLOW) == 0) *exists = true;
  else if (errno != ENOENT) return DosErrorFromErrno(errno);
  return kNoError;
}

// `*host_path` is set only on failure, for the message; on success it is left alone.
int OpenPathFolder(std::string_view dos_path, PathStyle style, OpenedPath* p, std::string* host_path) {
  int err = OpenFolder(dos_path, &p->folder, style);
  if (err != kNoError) *host_path = p->folder.path + p->folder.prefix;
  return err;
}

namespace {

// A folder of a Linux path: as it stands, or not found.
int ExactDirectory(const std::string& dir, std::string* resolved) {
  // A pinned folder is taken by its name, without the stat below.
  if (IsPinnedFolder(dir)) {
    *resolved = dir;
    return kNoError;
  }
  struct stat st;
  // An empty folder part means the current directory.
  if (os.stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? RefuseAs(kPathNotFound, errno) : DosErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return RefuseAs(kPathNotFound, ENOTDIR);
  *resolved = dir;
  return kNoError;
}

}  // namespace

int ResolveFolder(std::string_view dos_text, Folder* folder, PathStyle style) {
  const std::string mapped = style.dos ? HostPathFromDos(dos_text) : std::string(dos_text);
  folder->exact_name = style.exact_name;
  SplitPath split = SplitHostPath(mapped);
  folder->prefix = split.name;
  folder->locked = false;
  folder->path.clear();
  // A NUL byte would end the name early and make it name another file.
  if (dos_text.find('\0') != std::string_view::npos) folder->error = Refuse(kPathNotFound, "a NUL byte in the name");
  else if (style.dos) folder->error = ResolveDirectory(split.dir, &folder->path);
  else folder->error = ExactDirectory(split.dir, &folder->path);
  // Without the folder, messages name it as the configuration does.
  if (folder->error != kNoError) folder->path = split.dir;
  return folder->error;
}

int OpenFolder(std::string_view dos_text, Folder* folder, PathStyle style) {
  // Lets a Folder be opened again without leaking its descriptor; its `fd` must therefore be
  // negative or its own on entry.
  CloseFolder(folder);
  if (ResolveFolder(dos_text, folder, style) != kNoError) return folder->error;
  folder->error = OpenDirectoryHandle(folder->path, &folder->dir);
  // Resolving has already replaced the path, so the configured spelling is put back for messages.
  if (folder->error != kNoError) folder->path = SplitHostPath(style.dos ? HostPathFromDos(dos_text) : std::string(dos_text)).dir;
  return folder->error;
}

int CheckFolderWritable(const Folder& folder) {
  if (folder.error != kNoError) return folder.error;
  // AT_EACCESS asks for the effective user, as a real open would; without it the real user is
  // checked.
  if (os.faccessat(folder.dir.fd, ".", W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

int CheckMayWriteEntry(const Folder& folder) {
  if (folder.error != kNoError) return folder.error;
  std::string found;
  bool exists = false;
  struct stat lst;
  if (int err = LocateInFolder(folder, folder.prefix, &found, &exists, &lst)) return err;
  // A new entry needs write permission on the folder, an existing one on itself.
  if (!exists) return CheckFolderWritable(folder);
  if (os.faccessat(folder.dir.fd, found.c_str(), W_OK, AT_EACCESS) != 0) return DosErrorFromErrno(errno);
  return kNoError;
}

void CloseFolder(Folder* folder) {
  if (folder->dir.fd >= 0) os.close(folder->dir.fd);
  // Makes a second close do nothing, instead of closing a number reused meanwhile.
  folder->dir.fd = -1;
}

int FindInFolder(const Folder& folder, std::string_view name, FoundEntry* found) {
  // In a folder that does not exist no file exists either; other folder errors are passed on as
  // they are.
  if (folder.error == kPathNotFound) return kFileNotFound;
  if (folder.error != kNoError) return folder.error;
  // Most names are not there: answered by the index before anything is built.
  if (!folder.exact_name && folder.prefix.empty() && SurelyAbsent(folder.dir, name)) return kFileNotFound;
  // With prefix "AB", the name "01" is looked up as "AB01".
  const std::string wanted = folder.prefix + std::string(name);
  std::string entry;
  bool exists = false;
  struct stat st;
  int err = LocateInFolder(folder, wanted, &entry, &exists, &st);
  if (err == kFileNotFound || (err == kNoError && !exists)) return kFileNotFound;
  if (err != kNoError) return err;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // Flags of 0 follow the link, so size and kind are those of the target.
    if (os.fstatat(folder.dir.fd, entry.c_str(), &target, 0) != 0) {
      if (errno == ENOENT || errno == ELOOP) return kFileNotFound;  // a link to nothing
      return DosErrorFromErrno(errno);
    }
    // A link that may not be followed looks the same to the caller as a missing file.
    if (!MayFollow(st, target)) return kFileNotFound;
    st = target;
  }
  found->is_directory = S_ISDIR(st.st_mode);
  found->name = std::move(entry);
  found->size = FoundSize(st);
  return kNoError;
}

// Opening "." anew gives a descriptor with a read position of its own, which a duplicate would
// share. The caller closes it; -1 means failure.
int OpenFolderAgain(const Folder& folder) {
  if (folder.error != kNoError) return -1;
  return Retried([&] { return os.openat(folder.dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
}

Peek PeekInFolder(const Folder& folder, int dir_fd, const CaseIndex& index, std::string_view name, uint32_t* size) {
  // A name longer than a string holds in itself would take memory: the run's.
  constexpr size_t kShortName = 15;
  if (folder.error != kNoError || folder.exact_name || !folder.prefix.empty() || name.empty() ||
      name.size() > kShortName)
    return Peek::kUnsure;
  NameForms forms;
  // Without a listed index nothing can be ruled out, so the answer is left to the full look-up.
  if (!IndexListed(index) || CandidateNamesIn(index, name, &forms) != kNoError) return Peek::kUnsure;
  int which = -1;
  struct stat st;
  if (FirstFormThere(dir_fd, forms, &which, &st) != kNoError) return Peek::kUnsure;
  // Absent is said only when the forms tried were all there could be.
  if (which < 0) return forms.more ? Peek::kUnsure : Peek::kAbsent;
  // Whether a link may be followed is decided in FindInFolder, not here.
  if (S_ISLNK(st.st_mode)) return Peek::kUnsure;
  *size = FoundSize(st);
  return Peek::kFound;
}

// Flushing the folder is what makes a new or renamed entry in it last through a crash; flushing
// the file alone does not.
int SyncFolderOf(const std::string& host_path) {
  const std::string dir = SplitHostPath(host_path).dir;
  int d = -1;
  if (IsPinnedFolder(dir)) {
    DirectoryHandle held;
    if (int err = OpenDirectoryHandle(dir, &held)) return err;
    d = held.fd;
  } else {
    d = Retried([&] { return os.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (d < 0) return DosErrorFromErrno(errno);
  }
  int err = SyncHandle(d);
  // Both branches leave a descriptor owned here, closed whether or not the flush worked.
  os.close(d);
  return err;
}

// Only the folder part is resolved; the last name stays as mapped and need not exist. Where the
// folder cannot be resolved, the mapped path is returned, so there is always something to show.
std::string HostPathFor(std::string_view dos_path, PathStyle style) {
  if (!style.dos) return std::string(dos_path);
  const std::string mapped = HostPathFromDos(dos_path);
  SplitPath split = SplitHostPath(mapped);
  std::string dir;
  if (dos_path.find('\0') != std::string_view::npos || ResolveDirectory(split.dir, &dir) != kNoError) return mapped;
  return dir + split.name;
}

}  // namespace host
