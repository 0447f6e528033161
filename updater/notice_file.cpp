#include "updater/notice_file.h"

#include "common/io_error.h"
#include "common/number_text.h"
#include "common/utility.h"
#include "host/dos_path.h"

void WriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today) {
  std::string_view id = UserId(r);
  if (!host::IsPlainFileName(id)) {
    SetIOError(3);
    CheckIO();
  }
  std::string path = s.IDMSGDIR;
  path.append(id);
  path += ".MSG";
  OverwriteText(notice, path);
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
