// SPDX-License-Identifier: MIT
// Root never works on another account's files with root's power. A run of
// root's judges everything it will read or write (the configuration, the
// folders of the data, the copy, the notices, the profiles, the log, and every
// folder above each): the account that owns or may write any of them controls
// the run, and the run becomes that account before it opens anything there,
// so that the kernel's own permissions decide what it may reach. Root alone:
// the run stays root's. Two accounts, a group other than the account's own, or
// every account: refused, as logrotate and OpenSSH refuse insecure
// permissions. The folders judged are held for the run and every later open is
// relative to them. Judging stops nothing: the first refusal is kept, and
// DecideRunAccount stops the program with it (status 5, the naming line
// saying why); --check reports it (RunAccountVerdict) instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/control.h"
#include "host/folders.h"
#include "host/identity.h"

struct BoardOwner {
  bool become = false;  // the run takes `account`'s identity
  host::Account account;
};

// What a run of root's found of who may change its files.
struct RunControls {
  bool judging = false;  // only root judges: any other run is its own account's
  std::vector<host::Control> found;
  std::string refused_path, refused_why;  // the first folder that could not be judged
};

// Starts judging when the run is root's.
RunControls StartJudging();
// Judges the folder of the DOS or host text `text` (the folder its last
// separator ends, held from now on); one that does not exist yet is judged by
// the nearest folder above it that does (whoever may make it).
void JudgeFolderOf(RunControls& c, std::string_view text, host::PathStyle style);
// Judges the folder of the file `path` and the file itself, which must still
// be the file of identity `dev`, `ino` that the run read.
void JudgeFileRead(RunControls& c, std::string_view path, host::PathStyle style, unsigned long long dev,
                   unsigned long long ino);
// Whom the run becomes: the account `user_name` names (--user; one other than
// the running account's needs root), which no other account may control,
// else the one account that controls the run's files, else nobody (root's
// run on root's files).
BoardOwner DecideRunAccount(const RunControls& c, std::string_view user_name);
// The same without stopping: `refused_why` empty when the run may go on.
struct RunAccountVerdict {
  BoardOwner owner;
  std::string refused_path, refused_why;
};
RunAccountVerdict JudgeRunAccount(const RunControls& c, std::string_view user_name);
// Takes the account's identity for the rest of the run.
void BecomeBoardOwner(const BoardOwner& owner);
// "the account NAME" (or its number where the password database has none).
std::string AccountShown(const host::Account& a);
