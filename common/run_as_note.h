// SPDX-License-Identifier: MIT
// Whose run it was, said in one line when a run of another account's
// identity fails: a refusal then reads as that account's, not root's. Either
// root's run became the board's owner, or --user named an account that does
// not own the board's folder (which is what a refusal then usually comes of).
#pragma once

#include <string>
#include <string_view>

#include "common/board_owner.h"
#include "host/folders.h"
#include "host/identity.h"

// "PROGRAM: ran as bbs, the owner of the board's folder /srv/bbs/ (root's run
// on another account's board becomes that account)", CR LF.
std::string RanAsBoardOwnerText(std::string_view program, const host::Account& account, std::string_view folder);
// "PROGRAM: --user daemon names an account that is not the board's owner:
// /srv/bbs/ belongs to bbs", CR LF.
std::string NotTheBoardsOwnerText(std::string_view program, std::string_view named, std::string_view folder,
                                  const host::Account& folder_owner);

// For `owner` (BoardOwnerOf of the held folder `board` and `user_name`): the
// line for --user naming another account than the folder's owner (true from
// the start: said of any refusal) ...
std::string NamedAccountNote(std::string_view program, const BoardOwner& owner, const host::Folder& board,
                             std::string_view user_name);
// ... and the one for root's run that becomes the owner (true once it has).
// Each is empty where it does not apply.
std::string RanAsOwnerNote(std::string_view program, const BoardOwner& owner, const host::Folder& board,
                           std::string_view user_name);
// `line` (when not empty) said at an ending with a status other than 0, not
// a signal's: the last one given.
void SayAtAFailingEnd(const std::string& line);
