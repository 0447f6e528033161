// SPDX-License-Identifier: MIT
// Accounts of the host: who owns a board, and taking that account's identity
// for good (as su and systemd's User= do), so that the kernel's own
// permissions decide what the rest of the run can reach. DOS error numbers
// out (kNoError for success, the reason from LastFailureReason); nothing here
// stops the program.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "host/os_calls.h"

namespace host {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;      // its primary group
  std::string name;   // empty for an account the password database does not list
};

// The account of `uid`: its name and primary group from the password
// database, or, for one it does not list, `group` as its group.
Account AccountOfUid(uid_t uid, gid_t group);
// The account named `name`; kFileNotFound where there is none.
int AccountNamed(const std::string& name, Account* account);
// Takes the account's identity for the rest of the process: its groups, then
// its group, then its user, each checked, none left to take back.
int BecomeAccount(const Account& account);
// The name of group `gid` (empty where the group database has none).
std::string GroupName(gid_t gid);
// Whether the group `gid` has a member other than `account`: one the group
// database lists, or an account whose primary group it is.
bool GroupHasOthers(gid_t gid, const Account& account);
// The account the process acts as now (its effective user).
inline uid_t EffectiveUid() { return os.geteuid(); }

}  // namespace host
