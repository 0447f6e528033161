// SPDX-License-Identifier: MIT
#include "updater/notice_file.h"

#include "common/cached_folder.h"
#include "common/error_report.h"
#include "common/number_text.h"
#include "common/pending_error.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

namespace {
// The probe and the write share this folder, so a dry run and a real one reach IDMSGDIR the same
// way.
CachedFolder g_notices;
}  // namespace

std::string xNoticeName(const UserRecord& r, const Settings& s) {
  std::string name(UserId(r));
  name += ".MSG";
  if (!host::IsPlainFileName(UserId(r))) xCheckRefusal(host::kPathNotFound, host::HostPathFromDos(s.IDMSGDIR + name), "an ID that is no file name");
  return name;
}

// On a failed probe both outputs keep whatever the caller had in them, so the pending error must
// be checked before either is read.
void xProbeNotice(const Settings& s, const UserRecord& r, uint64_t* existing, bool* there) {
  const std::string name = xNoticeName(r, s);
  host::Folder& folder = FolderFor(g_notices, s.IDMSGDIR);
  host::ProbedFile probed;
  if (int err = host::ProbeInFolder(folder, name, &probed)) {
    SetIOError(err, folder.path + folder.prefix + name, host::LastFailureReason());
    return;
  }
  *there = probed.there;
  *existing = probed.size;
}

// Must follow xWriteNotice piece by piece: a MSGHEAD of 5 bytes and 120 points give 5 + 3 + 2 =
// 10, and a birthday adds BDMSG and its CR LF.
uint64_t NoticeSize(const Settings& s, int32_t points, const PersonRecord& person, Date today) {
  char digits[kMaxDecimal + 2];
  uint64_t size = s.MSGHEAD.size() + static_cast<uint64_t>(PutDecimal(digits, points) - digits) + 2;
  if (s.BDAY && IsBirthdayToday(PersonBirthday(person), today)) size += s.BDMSG.size() + 2;
  return size;
}

void xWriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  // A bad ID stops the program while the name is being made, before the file is created.
  CreateTextInFolder(notice, FolderFor(g_notices, s.IDMSGDIR), xNoticeName(r, s));
  WriteText(notice, s.MSGHEAD);
  // The two extra bytes take the CR LF put after the number.
  char digits[kMaxDecimal + 2];
  char* end = PutDecimal(digits, points);
  *end++ = '\r';
  *end++ = '\n';
  WriteText(notice, std::string_view(digits, static_cast<size_t>(end - digits)));
  if (s.BDAY && IsBirthdayToday(PersonBirthday(person), today)) {
    WriteText(notice, s.BDMSG);
    WriteText(notice, "\r\n");
  }
  CloseText(notice);
}
