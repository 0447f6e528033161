#include "updater/change_log.h"

#include "common/io_error.h"
#include "common/run_outputs.h"
#include "common/utility.h"

void OpenChangeLog(TextFile& log, const std::string& path) {
  if (!FileExists(path)) return;
  AppendText(log, path);
  CheckIO();
  RegisterOutput(log.file);
}

void StartChangeLog(TextFile& log, const std::string& path) {
  if (log.file.state == FileState::kClosed) {
    RewriteText(log, path);
    CheckIO();
    RegisterOutput(log.file);
  }
  WriteText(log, "\r\nFlag change report. [" + DateTimeStamp() + "]\r\n");
  CheckIO();
}

void LogChange(TextFile& log, std::string_view report_line) { WriteText(log, report_line); }

void CloseChangeLog(TextFile& log) {
  SyncText(log);
  CheckIO();
  CloseText(log);
  CheckIO();
}
