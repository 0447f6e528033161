// SPDX-License-Identifier: MIT
#include "updater/change_log.h"

#include "common/run_files.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"

namespace {

void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// True when `path` opens as a file for reading (a directory, FIFO or socket
// does not). Touches no pending error.
bool FileExists(const std::string& path) {
  return !path.empty() && host::TryOpenForReading(path, host::kHostFolder) == host::kNoError;
}

}  // namespace

std::string DateTimeStamp() {
  host::DateTime t = host::Now();
  std::string out = std::to_string(t.year);
  out += '/';
  AppendTwoDigits(out, t.month);
  out += '/';
  AppendTwoDigits(out, t.day);
  out += ' ';
  AppendTwoDigits(out, t.hour);
  out += ':';
  AppendTwoDigits(out, t.minute);
  out += ':';
  AppendTwoDigits(out, t.second);
  return out;
}

namespace {
bool g_log_created = false;  // its folder gets a new name to flush
}  // namespace

void OpenChangeLog(TextFile& log, const std::string& path, bool exists) {
  g_log_created = !exists;
  if (!g_log_created) AppendOutputText(log, path, host::kHostFolder);
  else CreateOutputText(log, path, -1, host::kHostFolder);
  CheckResult(host::HandleInfo(log.file.handle, &log.file.info), log.file.path);
}

bool ChangeLogExists(const std::string& path) { return FileExists(path); }

void ProbeChangeLog(const std::string& path) {
  std::string shown;
  const int probed = host::ProbeOutput(path, &shown, host::kHostFolder);
  CheckResult(probed, shown);
  host::FileInfo info;
  bool exists = false;
  const std::string as = "the same file as " + path;
  CheckResult(host::ProtectPath(path, as.c_str(), &info, &exists, host::kHostFolder), path);
}

void StartChangeLog(TextFile& log) {
  WriteText(log, "\r\nFlag change report. [" + DateTimeStamp() + "]\r\n");
  CheckIO();
}

void LogChange(TextFile& log, std::string_view report_line) { WriteText(log, report_line); }

void CloseChangeLog(TextFile& log) {
  FinishOutput(log);
  if (g_log_created) CheckResult(host::SyncFolderOf(log.file.path), log.file.path);
}
