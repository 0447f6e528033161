#include "updater/notice_file.h"

#include "common/io_error.h"
#include "common/number_text.h"
#include "host/dos_errors.h"
#include "host/dos_path.h"
#include "host/files.h"

std::string NoticePath(const Settings& s, const UserRecord& r) {
  std::string path = s.IDMSGDIR;
  path.append(UserId(r));
  path += ".MSG";
  if (!host::IsPlainFileName(UserId(r))) CheckResult(host::kPathNotFound, host::HostPathFromDos(path));
  return path;
}

void WriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  OverwriteText(notice, NoticePath(s, r));
  CheckIO();
  std::string text = s.MSGHEAD;
  AppendDecimal(text, points);
  text += "\r\n";
  if (s.BDAY && IsBirthdayToday(PersonBirthday(person), today)) {
    text += s.BDMSG;
    text += "\r\n";
  }
  WriteText(notice, text);
  CloseText(notice);
  CheckIO();
}
