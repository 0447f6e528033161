#include "updater/change_log.h"

#include "common/utility.h"
#include "updater/settings.h"

void OpenChangeLog(TextFile& log) {
  const std::string path = ProgramDirectory() + kChangeLogName;
  if (FileExists(path)) AppendText(log, path);
  else RewriteText(log, path);
  CheckIO();
  WriteText(log, "\r\nFlag change report. [" + DateTimeStamp() + "]\r\n");
  CheckIO();
}

void LogChange(TextFile& log, std::string_view report_line) { WriteText(log, report_line); }

void CloseChangeLog(TextFile& log) {
  CloseText(log);
  CheckIO();
}
