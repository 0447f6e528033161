// SPDX-License-Identifier: MIT
// Whose run it was, said in one line when a run that took another account's
// identity fails: a refusal then reads as that account's, not root's.
#pragma once

#include <string>
#include <string_view>

#include "common/board_owner.h"
#include "host/identity.h"

// "PROGRAM: ran as bbs, the account that controls the run's files (a run of
// root's becomes that account)", or with `named` (--user): "PROGRAM: ran as
// bbs, the account --user names"; CR LF.
std::string RanAsText(std::string_view program, const host::Account& account, bool named);
// RanAsText for the account the run became (`user_name`: what --user named);
// empty for a run that kept its own identity.
std::string RanAsOwnerNote(std::string_view program, const BoardOwner& owner, std::string_view user_name);
// `line` (when not empty) said at an ending with a status other than 0, not
// a signal's.
void SayAtAFailingEnd(const std::string& line);
