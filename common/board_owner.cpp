// SPDX-License-Identifier: MIT
#include "common/board_owner.h"

#include <utility>

#include "common/error_report.h"
#include "host/dos_errors.h"

namespace {

// The first refusal met while judging is the run's.
void NoteRefusal(RunControls& c, std::string_view path, std::string why) {
  if (!c.refused_why.empty()) return;
  c.refused_path = path.empty() ? "./" : std::string(path);
  c.refused_why = std::move(why);
}

// A folder that cannot be opened or judged is never taken for root's.
void RefuseUnjudged(RunControls& c, std::string_view path) {
  NoteRefusal(c, path, "cannot be judged (" + std::string(host::LastFailureReason()) + ")");
}

std::string GroupShown(unsigned gid) {
  const std::string name = host::GroupName(gid);
  return "the group " + (name.empty() ? std::to_string(gid) : name);
}

std::string AccountOfControl(const host::Control& k) {
  return AccountShown(host::AccountOfUid(k.id, 0));
}

// Why the account of `k` controls its path.
std::string Why(const host::Control& k) {
  switch (k.kind) {
    case host::Control::kOwner: return "owned by " + AccountOfControl(k);
    case host::Control::kUserAcl: return "writable by " + AccountOfControl(k) + " (an ACL)";
    case host::Control::kGroup: return "writable by " + GroupShown(k.id);
    case host::Control::kEveryone: return "writable by every account";
  }
  return std::string();
}

RunAccountVerdict Refused(const host::Control& k, const std::string& more) {
  RunAccountVerdict v;
  v.refused_path = k.path;
  v.refused_why = Why(k) + more;
  return v;
}

bool IsAccountControl(const host::Control& k) {
  return k.kind == host::Control::kOwner || k.kind == host::Control::kUserAcl;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// The account --user names: by name, or by number for one the password
// database does not list (its group then the number too, never root's).
bool NamedAccount(std::string_view user_name, host::Account* a) {
  const std::string name(user_name);
  if (host::AccountNamed(name, a) == host::kNoError) return true;
  if (!AllDigits(name) || name.size() >= 10) return false;
  const unsigned long uid = std::stoul(name);
  *a = host::AccountOfUid(static_cast<uid_t>(uid), static_cast<gid_t>(uid));
  return true;
}

}  // namespace

std::string AccountShown(const host::Account& a) {
  return a.name.empty() ? "the account " + std::to_string(a.uid) : "the account " + a.name;
}

RunControls StartJudging() {
  RunControls c;
  c.judging = host::EffectiveUid() == 0;
  return c;
}

void JudgeFolderOf(RunControls& c, std::string_view text, host::PathStyle style) {
  if (!c.judging) return;
  host::Folder f;
  // One that is not there yet is judged where it would be made: whoever may
  // make it controls it.
  const int err = host::OpenFolderJudged(text, &f, style, &c.found);
  if (err != host::kNoError && err != host::kPathNotFound) RefuseUnjudged(c, f.path);
  host::CloseFolder(&f);
}

void JudgeFileRead(RunControls& c, std::string_view path, host::PathStyle style, unsigned long long dev,
                   unsigned long long ino) {
  if (!c.judging) return;
  host::Folder f;
  if (host::OpenFolderJudged(path, &f, style, &c.found) != host::kNoError) return RefuseUnjudged(c, f.path);
  const std::string shown = f.path + f.prefix;
  // The name as the run found it: a letter-case variant included.
  host::FoundEntry entry;
  dev_t judged_dev = 0;
  ino_t judged_ino = 0;
  if (host::FindInFolder(f, "", &entry) != host::kNoError ||
      host::JudgeEntry(f.dir.fd, entry.name, f.path + entry.name, &c.found, &judged_dev, &judged_ino) != host::kNoError) {
    host::CloseFolder(&f);
    return RefuseUnjudged(c, shown);
  }
  host::CloseFolder(&f);
  if (judged_dev != dev || judged_ino != ino) NoteRefusal(c, shown, "replaced by another file while it was read");
}

RunAccountVerdict JudgeRunAccount(const RunControls& c, std::string_view user_name) {
  RunAccountVerdict v;
  BoardOwner& o = v.owner;
  const bool named = !user_name.empty();
  if (named && !NamedAccount(user_name, &o.account)) {
    v.refused_path = "--user " + std::string(user_name);
    v.refused_why = "no such account";
    return v;
  }
  if (!c.judging) {
    // Only root takes another account's identity; naming one's own is fine.
    if (named && o.account.uid != host::EffectiveUid()) {
      v.refused_path = "--user " + std::string(user_name);
      v.refused_why = "only root runs as another account";
    }
    return v;
  }
  if (!c.refused_why.empty()) {
    v.refused_path = c.refused_path;
    v.refused_why = c.refused_why;
    return v;
  }
  for (const host::Control& k : c.found)
    if (k.kind == host::Control::kEveryone) return Refused(k, std::string());
  const host::Control* first = nullptr;
  for (const host::Control& k : c.found) {
    if (!IsAccountControl(k)) continue;
    if (named && k.id != o.account.uid)
      return Refused(k, ", not by " + AccountShown(o.account) + " that --user names");
    if (first == nullptr) first = &k;
    else if (k.id != first->id)
      return Refused(k, "; " + first->path + ": " + Why(*first) + " (a run is one account's)");
  }
  if (!named && first != nullptr) {
    o.account = host::AccountOfUid(first->id, 0);
    if (o.account.name.empty())
      return Refused(*first, ", which the password database does not list (name it with --user " +
                                 std::to_string(first->id) + ")");
  }
  o.become = o.account.uid != 0;
  // A group may write only where it is the run's account's own (root's
  // group is root's).
  unsigned checked_gid = 0;
  for (const host::Control& k : c.found) {
    if (k.kind != host::Control::kGroup || k.id == 0) continue;
    if (!o.become) return Refused(k, " (name its account with --user)");
    if (k.id != o.account.gid) return Refused(k, ", not " + AccountShown(o.account) + "'s own");
    // The account's own group: none but the account may be in it (asked
    // once, whatever the number of folders of that group).
    if (k.id != checked_gid && host::GroupHasOthers(k.id, o.account))
      return Refused(k, ", which has members other than " + AccountShown(o.account));
    checked_gid = k.id;
  }
  return v;
}

BoardOwner xDecideRunAccount(const RunControls& c, std::string_view user_name) {
  const RunAccountVerdict v = JudgeRunAccount(c, user_name);
  if (!v.refused_why.empty()) xCheckRefusal(host::kAccessDenied, v.refused_path, v.refused_why);
  // Root's power stays: nothing it opens later goes unjudged.
  if (c.judging && !v.owner.become) host::JudgeLaterOpensAsRoots();
  return v.owner;
}

void xBecomeBoardOwner(const BoardOwner& owner) {
  if (!owner.become) return;
  xCheckResult(host::BecomeAccount(owner.account), AccountShown(owner.account));
}
