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

std::string NoticeName(const UserRecord& r, const Settings& s) {
  std::string name(UserId(r));
  name += ".MSG";
  if (!host::IsPlainFileName(UserId(r))) CheckRefusal(host::kPathNotFound, host::HostPathFromDos(s.IDMSGDIR + name), "an ID that is no file name");
  return name;
}

void ProbeNotice(const Settings& s, const UserRecord& r, uint64_t* existing, bool* there) {
  const std::string name = NoticeName(r, s);
  host::Folder& folder = FolderFor(g_notices, s.IDMSGDIR);
  if (int err = host::ProbeInFolder(folder, name)) {
    SetIOError(err, folder.path + folder.prefix + name, host::LastFailureReason());
    return;
  }
  if (existing == nullptr) return;
  host::FoundEntry entry;
  *there = host::FindInFolder(folder, name, &entry) == host::kNoError && !entry.is_directory;
  *existing = *there ? entry.size : 0;
}

uint64_t NoticeSize(const Settings& s, int32_t points, const PersonRecord& person, Date today) {
  char digits[kMaxDecimal + 2];
  uint64_t size = s.MSGHEAD.size() + static_cast<uint64_t>(PutDecimal(digits, points) - digits) + 2;
  if (s.BDAY && IsBirthdayToday(PersonBirthday(person), today)) size += s.BDMSG.size() + 2;
  return size;
}

void WriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  CreateTextInFolder(notice, FolderFor(g_notices, s.IDMSGDIR), NoticeName(r, s));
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
