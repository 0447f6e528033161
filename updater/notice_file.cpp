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
CachedFolder g_notices;
}  // namespace

std::string xNoticeName(const UserRecord& r, const Settings& s) {
  std::string name(UserId(r));
  name += ".MSG";
  if (!host::IsPlainFileName(UserId(r))) xCheckRefusal(host::kPathNotFound, host::HostPathFromDos(s.IDMSGDIR + name), "an ID that is no file name");
  return name;
}

void xProbeNotice(const Settings& s, const UserRecord& r) {
  const std::string name = xNoticeName(r, s);
  host::Folder& folder = FolderFor(g_notices, s.IDMSGDIR);
  if (int err = host::ProbeInFolder(folder, name))
    SetIOError(err, folder.path + folder.prefix + name, host::LastFailureReason());
}

void xWriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  CreateTextInFolder(notice, FolderFor(g_notices, s.IDMSGDIR), xNoticeName(r, s));
  WriteText(notice, s.MSGHEAD);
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
