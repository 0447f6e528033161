// SPDX-License-Identifier: MIT
// One pass over the user file: evaluate, write the record to the output
// file, the notice, the report line and the change log, user by user.
#include "updater/update_run.h"

#include <string>

#include "common/board_owner.h"
#include "common/run_as_note.h"
#include "common/run_files.h"
#include "common/terminal_text.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/folder_names.h"
#include "host/identity.h"
#include "host/lock_files.h"
#include "host/process.h"
#include "host/terminal.h"
#include "updater/board_lock.h"
#include "updater/change_log.h"
#include "updater/config_check.h"
#include "updater/config_location.h"
#include "updater/explain_user.h"
#include "updater/run_summary.h"
#include "updater/summary_json.h"
#include "updater/shared_ids.h"
#include "updater/space_check.h"
#include "updater/flag_eval.h"
#include "updater/install_copy.h"
#include "updater/install_cut_short.h"
#include "updater/install_record.h"
#include "updater/load_settings.h"
#include "updater/night_files.h"
#include "updater/notice_file.h"
#include "updater/profile_file.h"
#include "updater/report_file.h"
#include "updater/report_line.h"
#include "updater/rollback.h"
#include "updater/user_lookahead.h"
#include "updater/user_file_guard.h"

namespace {

constexpr const char* kBanner = "UPRANK.EXE Ver.0.7\r\n";
constexpr const char* kAsUserFile = "the same file as the user file";
constexpr const char* kAsPersonFile = "the same file as the person file";
constexpr const char* kAsCopy = "the same file as the copy";

struct UpdateRun {
  Settings settings;
  std::string log_path;
  std::string config_path;
  std::string log_stamp;  // the heading's date and time
  host::Folder user_folder;  // #UDDIR, held for the run: the data files and the restore record
  RecordFile user_file;
  RecordFile output_file;
  host::WholeOutput output_whole;
  unsigned original_mode = 0;
  RecordFile person_file;
  TextFile change_log;
  TextFile notice;
  UserRecord user{};
  PersonRecord person{};
  uint32_t record_index = 0;
  UpdateOptions options;  // as given, but an explanation is always a dry run
  uint64_t explained = 0;
  RunSummary counts;
  NightWrites night;  // a dry run's: what the night would write where
  BytesDigest installed;  // with --install: the copy's bytes, for --rollback
  uint16_t rule_bits = 0;  // the bits the settings' rules name
  SharedIds ids;  // with --summary or --dry-run: IDs that several users share
  std::vector<SharedId> shared;
};

Date Today() {
  host::DateTime now = host::Now();
  return {now.year, now.month, now.day};
}

// The person file, when the run does not read it, is still an input no
// output may be written over: protected as the file its path names now.
void xProtectInputPath(std::string_view dos_path) {
  host::FileInfo info;
  bool exists = false;
  int err = host::ProtectPath(dos_path, kAsPersonFile, &info, &exists);
  if (err == host::kNoError && !exists) return;
  const std::string host_path = host::HostPathFor(dos_path);
  xCheckResult(err, host_path);
  xProtectInput(info, host_path, kAsPersonFile);
}

// The restore and install records' names are the updater's own: no output
// takes them.
void xRefuseRestoreRecordName(std::string_view dos_path) {
  const std::string name = host::SplitHostPath(host::HostPathFromDos(dos_path)).name;
  if (IsRestoreRecordName(name))
    xCheckRefusal(host::kAccessDenied, host::HostPathFor(dos_path), "the name of the restore record");
  if (IsInstallRecordName(name))
    xCheckRefusal(host::kAccessDenied, host::HostPathFor(dos_path), "the name of the install record");
}

// A run of root's judges every file and folder it will use, and goes on as
// the account that controls them, before it opens anything there. It keeps
// nothing of root's: the log too must be the account's to write.
void xBecomeTheBoardsOwner(UpdateRun& run, host::PathStyle config_style) {
  const Settings& s = run.settings;
  RunControls c = StartJudging();
  const bool logs = s.LOG && (!run.options.dry_run || run.options.explain.empty());
  JudgeNightFiles(c, s, run.config_path, config_style, run.log_path, logs, run.options.report_path);
  const BoardOwner owner = xDecideRunAccount(c, run.options.user);
  xBecomeBoardOwner(owner);
  SayAtAFailingEnd(RanAsOwnerNote("uprank", owner, run.options.user));
  if (logs && owner.become) xRefuseLogOutOfReach(run.log_path, AccountShown(owner.account));
}

// --report: the report's own file, once the run holds the board (another
// run's report is never emptied under it); the banner goes there first.
void xOpenReport(const UpdateRun& run) {
  if (run.options.report_path.empty()) return;
  xSendReportTo(run.options.report_path, run.options.report_utf8);
  WriteText(StdOut(), kBanner);
}

// Every lock is taken before anything is changed: a run that meets another
// stops having changed nothing. Once the run holds the user file, a failure
// leaves no user.new at all (neither its own nor an earlier one).
void xOpenFiles(UpdateRun& run) {
  const Settings& s = run.settings;
  (void)host::OpenFolder(s.UDDIR, &run.user_folder);  // a failure stays in the folder: every use of it answers with it
  xOpenInputRecordsIn(run.user_file, run.user_folder, kUserFileName, s.user_file, kUserRecordSize, kAsUserFile);
  // An installed copy is made by the running account: of anyone else's user
  // file only root can keep the owner, so no one else changes anything.
  if (run.options.install && host::EffectiveUid() != 0 && run.user_file.file.info.owner != host::EffectiveUid())
    xCheckRefusal(host::kAccessDenied, run.user_file.file.path, "owned by another account; run as its owner");
  xProtectInputPath(s.person_file);
  if (!run.options.dry_run) {
    xLockBoard(run.user_file, run.user_folder, s.UDOUTPUT, run.options.wait_seconds);
    const unsigned mode = xLockUserFile(run.user_file, run.user_folder);
    run.original_mode = mode;
    xOpenReport(run);
    xRefuseRestoreRecordName(s.UDOUTPUT);
    // The backup's name is --install's own: no output takes it.
    if (run.options.install)
      host::ReserveName(run.user_folder.dir.dev, run.user_folder.dir.ino,
                        BackupName(host::SplitHostPath(run.user_file.file.path).name), "the name of the backup");
    // The board is held and the copy's name is its own: yesterday's copy
    // goes now, so that no failure from here on leaves it for today's.
    host::RemoveEarlierOutput(s.UDOUTPUT, s.LOG ? run.log_path : std::string(), host::kHostFolder);
    // An existing log is opened before the copy is made, so that the copy
    // can never take its name (and replace it, or remove it at a failure); a
    // new one is made after the copy, whose name it may then not take.
    const bool log_first = s.LOG && ChangeLogExists(run.log_path);
    if (log_first) xOpenChangeLog(run.change_log, run.log_path, true);
    // The copy of a database holding passwords is never more readable than
    // it, and always rewritable by its owner.
    xCreateOutputRecords(run.output_file, s.UDOUTPUT, kUserRecordSize, static_cast<int>(CopyMode(mode)),
                        &run.output_whole, kAsCopy);
    // Nor readable by a group the user file's is not (a setgid folder's).
    const gid_t group = run.user_file.file.info.group;
    xCheckResult(host::KeepToGroup(run.output_file.file.handle, group), run.output_file.file.path);
    if (s.LOG && !log_first) {
      xOpenChangeLog(run.change_log, run.log_path, false, NewLogMode(mode));
      xCheckResult(host::KeepToGroup(run.change_log.file.handle, group), run.change_log.file.path);
    }
    if (s.LOG) xCutInterruptedLogBlock(run.change_log);
    run.log_stamp = DateTimeStamp();
    xProtectUserFile(run.user_file, run.user_folder, s.LOG ? &run.change_log : nullptr, run.log_stamp);
  } else if (!run.options.explain.empty()) {
    // An explanation is an inspection of what is there: it reckons with the
    // files as they are, whoever holds them, and asks nothing of the outputs.
    if (BoardHeldByAnother(run.user_folder, s.UDOUTPUT))
      xWriteErrOut("uprank: a run holds " + run.user_file.file.path + " now; explained from it as it is\r\n");
    xOpenReport(run);
  } else {
    // The checks a run makes before it writes, made without writing or
    // locking: a dry run ends with the status the run would have.
    xProbeBoard(run.user_file, run.user_folder, s.UDOUTPUT, run.options.wait_seconds);
    xOpenReport(run);
    xRefuseRestoreRecordName(s.UDOUTPUT);
    // In the order of the run: an existing log first, then the copy, whose
    // name is then taken, then a new log.
    const bool log_first = s.LOG && ChangeLogExists(run.log_path);
    if (log_first) xProbeChangeLog(run.log_path);
    std::string copy_path;
    const int probed = host::ProbeOutput(s.UDOUTPUT, &copy_path);
    xCheckResult(probed, copy_path);
    xCheckResult(host::ReservePath(s.UDOUTPUT, host::kDosPath, kAsCopy), host::HostPathFor(s.UDOUTPUT));
    if (s.LOG && !log_first) xProbeChangeLog(run.log_path);
  }
  if (PersonFileNeeded(s)) {
    xOpenInputRecordsIn(run.person_file, run.user_folder, kPersonFileName, s.person_file, kPersonRecordSize,
                       kAsPersonFile);
    ExpectOneRecordPerUser(run.person_file, run.user_file);
  }
  if (s.LOG && !run.options.dry_run) {
    GuardLogBlock(run.change_log);
    xStartChangeLog(run.change_log, run.log_stamp);
  }
}

void ReadPersonRecord(UpdateRun& run) {
  SeekRecord(run.person_file, run.record_index);
  ReadRecord(run.person_file, run.person.bytes);
}

// The run itself uses each user's person record, when the person file is
// read: for a notice or an explanation.
bool PersonRecordWanted(const UpdateRun& run) {
  return PersonFileNeeded(run.settings) && (run.settings.IDMSG || !run.options.explain.empty());
}

// The user of `run.record_index` as the helpers left it, or read and
// evaluated here: the evaluation, and the report line at `line`.
Evaluation TakeUser(UpdateRun& run, Date today, char (&line)[kMaxReportLine], std::string_view* report) {
  const Settings& s = run.settings;
  if (const UserAhead* ahead = UserFromLookahead(run.record_index)) {
    run.user = ahead->user;
    if (PersonRecordWanted(run)) ReadPersonRecord(run);
    *report = std::string_view(ahead->line, ahead->line_length);
    return ahead->e;
  }
  SeekRecord(run.user_file, run.record_index);
  ReadRecord(run.user_file, run.user.bytes);
  if (PersonFileNeeded(s)) ReadPersonRecord(run);
  Evaluation e = EvaluateFlags(s, run.user, run.person, today, ProfileSizeOnDisk);
  SetUserFlags(run.user, e.new_flags);
  *report = std::string_view(line, FormatReportLine(line, run.user, e.points, e.old_flags, e.new_flags));
  return e;
}

void xProcessUsers(UpdateRun& run) {
  const Settings& s = run.settings;
  const Date today = Today();
  char line[kMaxReportLine];
  StartUserLookahead(s, today, run.user_file, PersonFileNeeded(s) ? &run.person_file : nullptr,
                     s.PROFFLG < 15 ? &ProfileFolder(s) : nullptr);
  const bool note_ids = run.options.summary || (run.options.dry_run && run.options.explain.empty());
  const bool terminal = host::IsTerminal(StdOut().file.handle);
  if (note_ids) StartSharedIds(run.ids, run.user_file.count);
  const bool weighs = run.options.dry_run && run.options.explain.empty();
  if (weighs) {
    StartNightWrites(run.night, s, run.log_path);
    run.night.copy_bytes = run.user_file.count * kUserRecordSize;
    if (s.LOG) run.night.log_bytes = LogHeading(DateTimeStamp()).size();
  }
  while (run.record_index < run.user_file.count) {
    std::string_view report;
    const Evaluation e = TakeUser(run, today, line, &report);
    if (note_ids) NoteId(run.ids, UserId(run.user));
    if (!run.options.dry_run) WriteRecord(run.output_file, run.user.bytes);
    if (run.options.install) AddToDigest(run.installed, run.user.bytes, kUserRecordSize);
    if (s.IDMSG && run.options.explain.empty()) {
      if (run.options.dry_run) {
        uint64_t existing = 0;
        bool there = false;
        xProbeNotice(s, run.user, &existing, &there);
        AddNotice(run.night, NoticeSize(s, e.points, run.person, today), existing, there);
      } else xWriteNotice(run.notice, s, run.user, e.points, run.person, today);
    }
    // The one check of a user: a report line never follows a failed read,
    // profile look-up, record or notice.
    xCheckIO();
    if (!run.options.explain.empty()) {
      if (IdMatches(run.user, run.options.explain)) {
        const std::string explanation = ExplainUser(s, run.user, run.person, today, e, run.record_index);
        xCheckIO();  // its profile looked up again
        WriteText(StdOut(), terminal ? ShownOnTerminal(explanation) : explanation);
        ++run.explained;
      }
    } else if (!run.options.changed_only || e.old_flags != e.new_flags) {
      WriteText(StdOut(), terminal ? LineOnTerminal(report) : report);
    }
    if (e.old_flags != e.new_flags && s.LOG && !run.options.dry_run) LogChange(run.change_log, report);
    if (weighs && e.old_flags != e.new_flags && s.LOG) run.night.log_bytes += report.size();
    if (run.options.summary) CountUser(run.counts, e);
    ++run.record_index;
  }
  StopUserLookahead();
  if (note_ids) {
    run.shared = FindSharedIds(run.ids, run.user_file);
    xCheckIO();
  }
}

// The copy and the log reach stable storage before the run says it succeeded.
void xCloseFiles(UpdateRun& run) {
  xFinishInput(run.user_file);
  if (!run.options.dry_run) xFinishWholeOutput(run.output_file, &run.output_whole);
  if (PersonFileNeeded(run.settings)) xFinishInput(run.person_file);
  if (run.settings.LOG && !run.options.dry_run) xCloseChangeLog(run.change_log);
}

// There, even if unreadable: the run then names why.
bool ConfigThere(const std::string& path) {
  const int err = host::TryOpenForReading(path, host::kHostFolder);
  return err != host::kFileNotFound && err != host::kPathNotFound;
}

// uprank.cfg beside the program, else the installation's; neither: the
// not-found message names both and --config.
std::string xDefaultConfig() {
  const std::string beside = ConfigBesideProgram(), system = SystemConfig();
  if (ConfigThere(beside) || system.empty()) return beside;
  if (ConfigThere(system)) return system;
  xNotFoundHalt("UPRANK.CFG", beside + " or " + system, "No such file or directory (or name one with --config FILE)");
}

// The change log: the file --log names, else uprank.log beside the configuration.
std::string LogPathFor(const UpdateOptions& options, const std::string& config_path) {
  return options.log_path.empty() ? ChangeLogPathBeside(config_path) : options.log_path;
}

}  // namespace

void xRunUpdater(const UpdateOptions& options) {
  StartRun(options.streams);
  if (options.no_lock) host::MakeLocksOptional();
  InstallUserFileCleanUp();
  const bool own_config = options.config_path.empty();
  const host::PathStyle config_style = own_config ? host::kHostFolder : host::kHostPath;
  if (options.check) {
    const std::string path = own_config ? xDefaultConfig() : options.config_path;
    xCheckConfiguration(path, path, config_style, LogPathFor(options, path), options.strict, options.user);
  }
  if (options.report_path.empty() && !options.rollback) WriteText(StdOut(), kBanner);
  const std::string config_path = own_config ? xDefaultConfig() : options.config_path;
  // A dry run shows what the check finds before its report; --install puts
  // nothing in place with an error in the configuration's text (its files
  // the run itself looks at). One that cannot be read is left to the run's
  // reader, which says why.
  int config_errors = 0;
  if ((options.dry_run || options.install) && host::TryOpenForReading(config_path, config_style) == host::kNoError) {
    const ConfigFindings found = xExamineConfiguration(config_path, config_path, config_style,
                                                      LogPathFor(options, config_path), options.dry_run);
    if (options.dry_run || found.errors > 0) xWriteErrOut(found.lines);
    config_errors = found.errors;
  }
  UpdateRun run;
  run.options = options;
  // A rollback looks at the change log as a dry run does: it writes none.
  run.options.dry_run = options.dry_run || !options.explain.empty() || options.rollback;
  run.log_path = LogPathFor(options, config_path);
  if (options.json) WriteSummaryJsonAtEnd(&run.counts, &run.rule_bits, &run.shared, config_path, run.options.dry_run);
  // The configuration beside the program is found whatever the letter case of
  // its name, as on the old host; --config names a file exactly.
  xLoadSettings(run.settings, config_path, own_config ? "UPRANK.CFG" : options.config_path, config_style);
  run.config_path = config_path;
  run.rule_bits = RuleBits(run.settings);
  if (options.install) ArmCutShortNote(host::HostPathFor(run.settings.user_file));
  xBecomeTheBoardsOwner(run, config_style);
  if (options.rollback) xRollBackInstall(run.settings, options.wait_seconds);
  xOpenFiles(run);
  if (options.install)
    NoteUserFileRead(run.user_folder.dir.fd, run.user_file.file.path, host::SplitHostPath(run.user_file.file.path).name,
                     run.user_file.file.info);
  xProcessUsers(run);
  xCloseFiles(run);
  xCheckStandardOutput();
  const bool terminal = host::IsTerminal(2);
  if (run.options.summary && !options.json) {
    const std::string shared = FormatSharedIds(run.shared, "  ");
    xWriteErrOut("Configuration: " + config_path + "\r\n" + FormatSummary(run.counts, run.rule_bits) +
                (terminal ? ShownOnTerminal(shared) : shared));
  } else if (options.dry_run && !options.json) {
    const std::string shared = FormatSharedIds(run.shared, run.user_file.file.path + ": warning: ");
    xWriteErrOut(terminal ? ShownOnTerminal(shared) : shared);
  }
  if (options.install && config_errors > 0) {
    KeepWholeOutputs();
    xErrorHalt("uprank: " + config_path + " has errors (above, as uprank --check shows them); nothing installed, " +
                  run.output_whole.path + " is left for a look",
              1);
  }
  if (options.install) {
    xInstallCopy(run.user_file, run.user_folder, run.output_whole, run.original_mode, options.verbose,
                options.backups);
    xCheckResult(WriteInstallRecord(run.user_folder, run.installed), run.user_folder.path + kInstallRecordName);
  }
  // Complete: the log's block stays (a kill before here has it cut by the
  // next run, unless the user file was replaced by the install already).
  if (run.settings.LOG && !run.options.dry_run) KeepLogBlock();
  if (!run.options.explain.empty()) {
    if (run.explained == 0) xErrorHalt("uprank: no user has the ID " + run.options.explain, 1);
    xWriteErrOut("uprank: explained with the configuration " + config_path + "; nothing was written\r\n");
  } else if (options.dry_run) {
    xWriteErrOut(SpaceWarnings(run.night) + "uprank: dry run: nothing was written\r\n");
  }
  host::xTerminate(0);
}
