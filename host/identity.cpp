// SPDX-License-Identifier: MIT
#include "host/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/dos_errors.h"
#include "host/os_calls.h"

namespace host {
namespace {

// One look-up of an account or group database, its buffer grown while the
// database says it is too small: true where an entry was found.
template <typename Entry, typename LookUp>
bool FoundGrowing(LookUp look_up, Entry* entry, std::vector<char>* buf) {
  for (;;) {
    Entry* found = nullptr;
    const int err = look_up(entry, buf->data(), buf->size(), &found);
    if (err == ERANGE && buf->size() < (size_t{1} << 20)) {
      buf->resize(buf->size() * 2);
      continue;
    }
    return err == 0 && found != nullptr;
  }
}

// Room for one entry of the password database: the size it suggests.
template <typename LookUp>
bool FindEntry(LookUp look_up, passwd* entry, std::vector<char>* buf) {
  const long suggested = os.sysconf(_SC_GETPW_R_SIZE_MAX);
  buf->resize(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  return FoundGrowing(look_up, entry, buf);
}

}  // namespace

Account AccountOfUid(uid_t uid, gid_t group) {
  passwd entry;
  std::vector<char> buf;
  auto look_up = [uid](passwd* e, char* b, size_t n, passwd** found) { return os.getpwuid_r(uid, e, b, n, found); };
  if (!FindEntry(look_up, &entry, &buf)) return {uid, group, ""};
  return {uid, entry.pw_gid, entry.pw_name};
}

DosError AccountNamed(const std::string& name, Account* account) {
  passwd entry;
  std::vector<char> buf;
  auto look_up = [&name](passwd* e, char* b, size_t n, passwd** found) {
    return os.getpwnam_r(name.c_str(), e, b, n, found);
  };
  if (name.empty() || !FindEntry(look_up, &entry, &buf)) return Refuse(kFileNotFound, "no such account");
  *account = {entry.pw_uid, entry.pw_gid, entry.pw_name};
  return kNoError;
}

DosError BecomeAccount(const Account& a) {
  // The groups first, while the power to set them is still there.
  const int groups = a.name.empty() ? os.setgroups(0, nullptr) : os.initgroups(a.name.c_str(), a.gid);
  if (groups != 0 || os.setresgid(a.gid, a.gid, a.gid) != 0 || os.setresuid(a.uid, a.uid, a.uid) != 0)
    return DosErrorFromErrno(errno);
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (os.getresuid(&ru, &eu, &su) != 0 || os.getresgid(&rg, &eg, &sg) != 0) return DosErrorFromErrno(errno);
  if (ru != a.uid || eu != a.uid || su != a.uid || rg != a.gid || eg != a.gid || sg != a.gid)
    return Refuse(kAccessDenied, "the identity did not change");
  // Root's power must be gone for good, not kept aside.
  if (a.uid != 0 && os.setresuid(0, 0, 0) == 0) return Refuse(kAccessDenied, "root's power could be taken back");
  return kNoError;
}

namespace {

// The group database's entry of `gid`, in `buf`; false where there is none.
bool FindGroup(gid_t gid, group* entry, std::vector<char>* buf) {
  buf->resize(16384);
  auto look_up = [gid](group* e, char* b, size_t n, group** found) { return os.getgrgid_r(gid, e, b, n, found); };
  return FoundGrowing(look_up, entry, buf);
}

}  // namespace

std::string GroupName(gid_t gid) {
  group entry;
  std::vector<char> buf;
  return FindGroup(gid, &entry, &buf) ? std::string(entry.gr_name) : std::string();
}

bool GroupHasOthers(gid_t gid, const Account& account) {
  group entry;
  std::vector<char> buf;
  if (FindGroup(gid, &entry, &buf))
    for (char** member = entry.gr_mem; *member != nullptr; ++member)
      if (account.name != *member) return true;
  // Accounts whose primary group it is are its members too.
  bool others = false;
  passwd pw;
  std::vector<char> pw_buf(16384);
  auto next = [](passwd* e, char* b, size_t n, passwd** found) { return os.getpwent_r(e, b, n, found); };
  os.setpwent();
  while (FoundGrowing(next, &pw, &pw_buf)) {
    if (pw.pw_gid == gid && pw.pw_uid != account.uid) {
      others = true;
      break;
    }
  }
  os.endpwent();
  return others;
}

}  // namespace host
