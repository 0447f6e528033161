// SPDX-License-Identifier: MIT
#include "common/board_owner.h"

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/os_calls.h"

BoardOwner BoardOwnerOf(const host::Folder& board, std::string_view user_name) {
  BoardOwner o;
  if (!user_name.empty()) {
    const std::string name(user_name);
    if (host::AccountNamed(name, &o.account) != host::kNoError)
      CheckRefusal(host::kAccessDenied, "--user " + name, host::LastFailureReason());
    if (host::EffectiveUid() == 0) {
      o.become = o.account.uid != 0;
      return o;
    }
    // Only root takes another account's identity; naming one's own is fine.
    if (o.account.uid != host::EffectiveUid()) CheckRefusal(host::kAccessDenied, "--user " + name, "only root runs as another account");
    return o;
  }
  if (host::EffectiveUid() != 0 || board.error != host::kNoError) return o;
  struct stat st;
  if (host::os.fstat(board.dir.fd, &st) != 0 || st.st_uid == 0) return o;
  o.account = host::AccountOfUid(st.st_uid, st.st_gid);
  o.become = true;
  return o;
}

void RefuseChangeableByOthers(const BoardOwner& owner, const host::Folder& folder, std::string_view name) {
  if (!owner.become || folder.error != host::kNoError) return;  // not there: nothing to trust or refuse
  struct stat st;
  if (host::os.fstat(folder.dir.fd, &st) == 0)
    if (const char* why = host::ChangeableByOthers(st, owner.account))
      CheckRefusal(host::kAccessDenied, folder.path.empty() ? "./" : folder.path, why);
  const std::string file(name);
  if (!file.empty() && host::os.fstatat(folder.dir.fd, file.c_str(), &st, 0) == 0)
    if (const char* why = host::ChangeableByOthers(st, owner.account))
      CheckRefusal(host::kAccessDenied, folder.path + file, why);
}

void RefuseChangeableByOthers(const BoardOwner& owner, std::string_view text, host::PathStyle style) {
  if (!owner.become) return;
  host::Folder folder;
  host::OpenFolder(text, &folder, style);
  RefuseChangeableByOthers(owner, folder);
  host::CloseFolder(&folder);
}

void BecomeBoardOwner(const BoardOwner& owner) {
  if (!owner.become) return;
  const host::Account& a = owner.account;
  const std::string shown = a.name.empty() ? "the account " + std::to_string(a.uid) : "the account " + a.name;
  CheckResult(host::BecomeAccount(a), shown);
}
