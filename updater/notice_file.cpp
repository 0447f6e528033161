#include "updater/notice_file.h"

#include "common/cached_folder.h"
#include "common/io_error.h"
#include "common/number_text.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

namespace {
CachedFolder g_notices;
}  // namespace

std::string NoticeName(const UserRecord& r, const Settings& s) {
  std::string name(UserId(r));
  name += ".MSG";
  if (!host::IsPlainFileName(UserId(r))) CheckResult(host::kPathNotFound, host::HostPathFromDos(s.IDMSGDIR + name));
  return name;
}

void WriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  OverwriteTextIn(notice, FolderFor(g_notices, s.IDMSGDIR), NoticeName(r, s));
  CheckIO();
  WriteText(notice, s.MSGHEAD);
  char digits[12];
  size_t n = 0;
  uint32_t u = points < 0 ? 0u - static_cast<uint32_t>(points) : static_cast<uint32_t>(points);
  do digits[sizeof digits - ++n] = static_cast<char>('0' + u % 10);
  while ((u /= 10) != 0);
  if (points < 0) digits[sizeof digits - ++n] = '-';
  WriteText(notice, std::string_view(digits + sizeof digits - n, n));
  WriteText(notice, "\r\n");
  if (s.BDAY && IsBirthdayToday(PersonBirthday(person), today)) {
    WriteText(notice, s.BDMSG);
    WriteText(notice, "\r\n");
  }
  CloseText(notice);
  CheckIO();
}
