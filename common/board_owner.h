// SPDX-License-Identifier: MIT
// Root never works on another account's board with root's power: a run of
// root's becomes the board's owner (the owner of the user file's folder, or
// the account --user names) before it opens anything there, so that every
// later open, create, rename, lock and mode change is that account's and the
// kernel decides what it may reach. A board that an account other than root
// and its owner could change is refused, as logrotate refuses insecure
// permissions. Each function here stops the program on refusal (status 5).
#pragma once

#include <string>
#include <string_view>

#include "host/folders.h"
#include "host/identity.h"

struct BoardOwner {
  bool become = false;  // root's run on another account's board (or --user)
  host::Account account;
};

// Whom the run becomes: the account `user_name` names (any run; one other
// than the running account's needs root), else, for root, the owner of the
// board's folder `board` unless that is root. Nobody when `board` is missing.
BoardOwner BoardOwnerOf(const host::Folder& board, std::string_view user_name);
// Stops where an account other than root and the owner can change the
// folder `folder` (held open; one that does not exist is passed) or, with
// `name`, its file of that name.
void RefuseChangeableByOthers(const BoardOwner& owner, const host::Folder& folder, std::string_view name = {});
// The same for the folder of the DOS or host text `text` (the folder its
// last separator ends).
void RefuseChangeableByOthers(const BoardOwner& owner, std::string_view text, host::PathStyle style);
// Takes the owner's identity for the rest of the run.
void BecomeBoardOwner(const BoardOwner& owner);
