// SPDX-License-Identifier: MIT
// Who can change what a run reads and writes: an account controls a file or
// folder when it owns it or may write it, or owns or may write a folder on
// its way from the root (as OpenSSH's StrictModes and logrotate judge their
// files). A folder is judged by the descriptor held, walking up by "..", so
// what is judged is what the run then uses, whatever its path names meanwhile.
// DOS error numbers out (kNoError for success, the reason from
// LastFailureReason); nothing here stops the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/dos_errors.h"
#include "host/folders.h"

namespace host {

// One way an account other than root may change a run's file or folder.
struct Control {
  enum Kind {
    kOwner,      // owns it
    kUserAcl,    // may write it by an ACL entry of its own
    kGroup,      // the members of group `id` may write it (mode bits or ACL)
    kEveryone,   // every account may write it
  };
  Kind kind = kOwner;
  unsigned id = 0;   // the account's or group's number
  std::string path;  // where, for the message (a folder's ends in "/")
};

// Adds to `found` every way another account may change the folder held by
// `dir_fd` (shown as `shown`, ending in "/", or empty for the current one) or
// the names in it: its owner, its write bits and ACL, and the same of every
// folder above it; above a sticky folder only the owners of its names count,
// as the kernel lets no one else rename or remove them.
DosError JudgeFolder(int dir_fd, const std::string& shown, std::vector<Control>* found);
// The same for the entry `name` of the folder held by `dir_fd` (the file
// itself, not followed if a link; nothing added when it is not there).
// `*dev` and `*ino` tell what was judged.
DosError JudgeEntry(int dir_fd, const std::string& name, const std::string& shown, std::vector<Control>* found,
               dev_t* dev, ino_t* ino);

// OpenFolder for a folder root's run will use: the folder of the text is
// reached one name at a time from "/" (or the current folder), each folder a
// name is looked up in judged as it is held, each link's owner counted and
// its text followed by hand, so that what is judged is what is opened, and
// the folder is then judged with every folder above it and held (pinned)
// for the rest of the run.
DosError OpenFolderJudged(std::string_view text, Folder* folder, PathStyle style, std::vector<Control>* found);

// Root's run stays root's: from now on a folder it opens that was not judged
// (made after the judging) is judged as it is opened, and refused
// (kAccessDenied) unless root alone controls it.
void JudgeLaterOpensAsRoots();

}  // namespace host
