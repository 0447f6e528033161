// One pass over the user file: evaluate, write the record to the output
// file, the notice, the report line and the change log, user by user.
#include "updater/update_run.h"

#include <string>

#include "common/error_report.h"
#include "common/io_error.h"
#include "common/record_file.h"
#include "common/utility.h"
#include "host/files.h"
#include "host/process.h"
#include "updater/change_log.h"
#include "updater/flag_eval.h"
#include "updater/load_settings.h"
#include "updater/notice_file.h"
#include "updater/report_line.h"

namespace {

struct RunState {
  Settings settings;
  RecordFile user_file;
  RecordFile output_file;
  RecordFile person_file;
  TextFile change_log;
  TextFile notice;
  UserRecord user{};
  PersonRecord person{};
  unsigned saved_mode = 0;
  bool mode_saved = false;
  std::string user_host_path;  // kept for the clean-up, which may run in a signal handler
  uint32_t record_index = 0;
};

RunState g_run;
host::ExitProc g_saved_exit = nullptr;

// Puts the user file's mode back; one retry, since nothing reports a failure.
void CleanUp() {
  host::exit_proc = g_saved_exit;
  if (!g_run.mode_saved) return;
  if (host::SetHostFileMode(g_run.user_host_path.c_str(), g_run.saved_mode) != 0)
    host::SetHostFileMode(g_run.user_host_path.c_str(), g_run.saved_mode);
}

void InstallCleanUp() {
  g_saved_exit = host::exit_proc;
  host::exit_proc = CleanUp;
}

Date Today() {
  host::DateTime now = host::Now();
  return {now.year, now.month, now.day};
}

[[noreturn]] void NotFound(const std::string& path) { ErrorHalt("\a" + path + " not found.", 2); }

// Saves the user file's mode and takes every write bit away for the run. A
// file whose mode cannot be read stops the run: its copy's mode would be
// unknown. A failure to take the write bits is not fatal: the input is still
// protected from being overwritten by its identity.
void MakeUserFileReadOnly(RunState& run) {
  SetIOError(host::GetFileMode(run.settings.user_file, &run.saved_mode, &run.user_host_path));
  CheckIO();
  run.mode_saved = true;
  host::SetHostFileMode(run.user_host_path.c_str(), run.saved_mode & ~0222u);
}

void OpenFiles(RunState& run) {
  const Settings& s = run.settings;
  if (!FileExists(s.user_file)) NotFound(s.user_file);
  MakeUserFileReadOnly(run);
  OpenRecordsForReading(run.user_file, s.user_file, kUserRecordSize);
  CheckIO();
  ProtectInput(s.user_file);
  ProtectInput(s.person_file);
  // The copy of a database holding passwords is never more readable than it.
  CreateRecords(run.output_file, s.UDOUTPUT, kUserRecordSize, static_cast<int>(run.saved_mode & 0666));
  CheckIO();
  if (PersonFileNeeded(s)) {
    if (!FileExists(s.person_file)) NotFound(s.person_file);
    OpenRecordsForReading(run.person_file, s.person_file, kPersonRecordSize);
    CheckIO();
  }
  if (s.LOG) OpenChangeLog(run.change_log);
}

void ProcessUsers(RunState& run) {
  const Settings& s = run.settings;
  const Date today = Today();
  std::string line;
  while (!RecordsAtEnd(run.user_file)) {
    ReadRecord(run.user_file, run.user.bytes);
    Evaluation e = EvaluateUser(s, run.user, run.record_index, run.person_file, run.person, today);
    SetUserFlags(run.user, e.new_flags);
    WriteRecord(run.output_file, run.user.bytes);
    CheckIO();
    if (s.IDMSG) WriteNotice(run.notice, s, run.user, e.points, run.person, today);
    line.clear();
    AppendReportLine(line, run.user, e.points, e.old_flags, e.new_flags);
    WriteText(StdOut(), line);
    if (e.old_flags != e.new_flags && s.LOG) LogChange(run.change_log, line);
    ++run.record_index;
  }
}

void CloseFiles(RunState& run) {
  CloseRecords(run.user_file);
  CheckIO();
  CloseRecords(run.output_file);
  CheckIO();
  if (PersonFileNeeded(run.settings)) {
    CloseRecords(run.person_file);
    CheckIO();
  }
  if (run.settings.LOG) CloseChangeLog(run.change_log);
}

}  // namespace

void RunUpdater() {
  InitErrorStream();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  InstallCleanUp();
  WriteText(StdOut(), "UPRANK.EXE Ver.0.7\r\n");
  LoadSettings(g_run.settings);
  g_run.record_index = 0;
  OpenFiles(g_run);
  ProcessUsers(g_run);
  CloseFiles(g_run);
  host::Terminate(0);
}
