// SPDX-License-Identifier: MIT
// uprank: recomputes every user's flag word into a copy of the user file.
#include <iterator>
#include <string>

#include "common/command_line.h"
#include "updater/update_run.h"

namespace {

// Turns the command line into one UpdateOptions and hands it to RunUpdater, which does the work.
// Each option is first checked by itself as it is stored; only when all are in are the
// combinations judged, so the order on the command line does not matter to them. What cannot be
// accepted goes to UsageExit with a message, before the updater is entered. The enumerators are
// the link between the option table and the switch in main.
enum Option { kConfig, kInstall, kDryRun, kCheck, kSummary, kChanged, kExplain, kUtf8, kNoLock, kVerbose, kStrict, kUser, kLog, kReport, kWait, kJson, kRollback, kBackups };

// The entries stand in the order of Option, because main compares the index of a given option with
// those enumerators: a new option goes in at the same place in both. An entry is the long name,
// the short letter or 0, the name of its value or nullptr for a plain switch, and the help text.
constexpr OptionSpec kOptions[] = {
    {"config", 'c', "FILE", "read FILE instead of uprank.cfg beside the program;\nthe change log is kept beside FILE (or see --log)"},
    {"install", 'i', nullptr,
     "after a complete run, put the copy in place of the user\nfile (the previous one kept as user.bak); nothing is\n"
     "installed if the user file changed meanwhile (status 75)"},
    {"dry-run", 'n', nullptr,
     "read everything and print the report, but write no file\nand leave the user file's mode alone; ends with the\n"
     "status the run would have; warns where the night's files\nwould not fit on their disk"},
    {"check", 'k', nullptr,
     "read the configuration as a run would and look at the\nfolders it names; print each problem (FILE:LINE:) and\n"
     "end with 1 if any is an error; nothing else is done"},
    {"summary", 0, nullptr, "after the report, the counts on standard error: users\nread, excluded, inactive, changed, each flag gained/lost"},
    {"changed", 0, nullptr, "report only the users whose flags change"},
    {"explain", 0, "ID", "a dry run that shows the reckoning of the user ID\n(points, each rule with its numbers); 1 if none"},
    {"utf8", 0, nullptr, "show the report and messages in UTF-8 (automatic on a\nUTF-8 terminal); files always stay Shift-JIS"},
    {"no-lock", 0, nullptr, "go on where the file system has no locks (one run at a\ntime is then your promise)"},
    {"verbose", 'v', nullptr, "say on standard error what --install put in place (a\nrun that goes well is silent there otherwise)"},
    {"strict", 0, nullptr, "with --check: count warnings as errors (status 1)"},
    {"user", 0, "NAME", "run as the account NAME (root only; a run of root's\nbecomes the account that controls its files without it)"},
    {"log", 0, "FILE", "keep the change log in FILE, not uprank.log beside the\nconfiguration (a file the run's account may write)"},
    {"report", 0, "FILE", "write the report to FILE, not to standard output; FILE\nis emptied each run and opened as the run's account"},
    {"wait", 0, "SECONDS", "wait up to SECONDS for the board's lock when another run\nholds it; then skip the run (status 99)"},
    {"json", 0, nullptr, "with --summary: the summary as one line of JSON on\nstandard error as the run ends, with its status"},
    {"rollback", 0, nullptr,
     "put user.bak back as the user file, only if the user file\nis still the copy --install put there (else 75,\n"
     "nothing changed); nothing else is done"},
    {"backups", 0, "N", "with --install: keep the last N backups (default 1:\nuser.bak; then user.bak.01, ... oldest last)"},
};

// The usage line and the list of exit statuses are written by hand, not made from kOptions, so a
// new option or status has to be added here as well.
constexpr ProgramTexts kTexts = {
    "uprank",
    "[--config FILE] [--install | --dry-run | --check | --explain ID] [--summary] [--changed] [--utf8] [--no-lock]"
    " [--verbose] [--strict] [--user NAME] [--log FILE] [--report FILE] [--wait SECONDS] [--json] [--rollback]"
    " [--backups N]",
    "Recompute every user's activity points and flag bits by the rules of the\n"
    "configuration, write an updated copy of the user file, and print one report\n"
    "line per user. The user file itself is never written but by --install.\n",
    "Files: uprank.cfg (configuration); #UDDIR user.dat and person.dat (read);\n"
    "#UDOUTPUT, default user.new (written); uprank.log beside the configuration\n"
    "or --log FILE (change log, with #LOG); --report FILE (the report);\n"
    "#IDMSGDIR ID.MSG (notices, with #IDMSG); #PROFDIR ID.PRF (profiles, size only);\n"
    "uprank.restore beside user.dat (the user file's mode while a run holds it);\n"
    "uprank.installed beside user.dat (what --install put there, for --rollback);\n"
    "uprank.lock (mode 0600, the run's lock) in the user file's, the log's and the\n"
    "notice folder.\n"
    "Run by root on another account's board, uprank runs as that account.\n"
    "\n"
    "Exit status: 0 complete run; 1 --check found an error, --explain no user of\n"
    "that ID, or --install an error in the configuration (nothing installed); 2 a\n"
    "file not found; 3-6, 8, 12, 100-106, 150-162 the failing file operation (5\n"
    "also: the board is locked by another run, or another account could change\n"
    "it); 64 a command line not understood; 75 nothing installed, the user file\n"
    "changed during the run (or, with --rollback, since --install put it there);\n"
    "99 skipped: the board still locked by another run after --wait SECONDS;\n"
    "128+N ended by signal N; 203 out of memory.\n"
    "See uprank(1) and uprank.cfg(5).\n",
    "uprank (UPRANK.EXE) 0.7",
};

// SECONDS of --wait: a whole number, at most a day.
unsigned Seconds(const std::string& text) {
  constexpr unsigned kDay = 86400;
  unsigned v = 0;
  for (char c : text) {
    // One past the limit serves as the mark of a bad text, and it sticks: once v is above kDay,
    // each further character sets it to 86401 again. "12x" goes 1, 12, 86401. The test also comes
    // before the multiplication, so v never exceeds 86400 * 10 + 9 and cannot overflow, however
    // long the text is.
    if (c < '0' || c > '9' || v > kDay) v = kDay + 1;
    else v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // An empty text never enters the loop and leaves v at 0, which would pass for a valid number, so
  // it is tested on its own.
  if (text.empty() || v > kDay)
    UsageExit(kTexts, "option '--wait' needs a number of seconds from 0 to 86400, not '" + text + "'");
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  UpdateOptions options;
  bool utf8 = false;
  for (const GivenOption& o : ReadCommandLine(argc, argv, kOptions, kTexts)) {
    switch (o.index) {
      case kConfig:
        // An empty FILE would silently mean the configuration beside the program.
        if (o.value.empty()) UsageExit(kTexts, "option '--config' needs a file");
        options.config_path = o.value;
        break;
      case kInstall: options.install = true; break;
      case kDryRun: options.dry_run = true; break;
      case kCheck: options.check = true; break;
      case kSummary: options.summary = true; break;
      case kChanged: options.changed_only = true; break;
      case kExplain:
        // An empty ID would look the same as no --explain at all: the checks below tell the
        // option's presence by explain not being empty.
        if (o.value.empty()) UsageExit(kTexts, "option '--explain' needs an ID");
        options.explain = o.value;
        break;
      case kUtf8: utf8 = true; break;
      case kNoLock: options.no_lock = true; break;
      case kVerbose: options.verbose = true; break;
      case kStrict: options.strict = true; break;
      case kLog:
        if (o.value.empty()) UsageExit(kTexts, "option '--log' needs a file");
        options.log_path = o.value;
        break;
      case kReport:
        // As with --explain, an empty path stands for "not given" in the checks below.
        if (o.value.empty()) UsageExit(kTexts, "option '--report' needs a file");
        options.report_path = o.value;
        break;
      case kWait: options.wait_seconds = Seconds(o.value); break;
      case kJson: options.json = true; break;
      case kRollback: options.rollback = true; break;
      case kBackups: {
        // 1 to 99: named so that they sort, two digits at most.
        const std::string& v = o.value;
        // At most two characters, digits only: this is what lets std::stoul run below without
        // throwing or overflowing. "07" is accepted as 7; zero is refused in both its spellings.
        // The conversion relies on UsageExit not returning.
        if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos || v == "0" ||
            v == "00")
          UsageExit(kTexts, "option '--backups' needs a number from 1 to 99");
        options.backups = static_cast<unsigned>(std::stoul(v));
        break;
      }
      case kUser:
        if (o.value.empty()) UsageExit(kTexts, "option '--user' needs an account name");
        options.user = o.value;
        break;
    }
  }
  // The combinations are judged from here on, after the loop, when every option has been stored.
  if (options.install && (options.dry_run || !options.explain.empty()))
    UsageExit(kTexts, "'--install' goes with a real run only, not with '--dry-run' or '--explain'");
  if (options.strict && !options.check) UsageExit(kTexts, "'--strict' goes with '--check' only");
  if (options.check && (options.dry_run || !options.explain.empty()))
    UsageExit(kTexts, "'--check' looks at the configuration only, not with '--dry-run' or '--explain'");
  // Only a wait above 0 can be noticed here; "--wait 0" stores the number that asks for no waiting
  // and passes with --check.
  if (options.check && (!options.report_path.empty() || options.wait_seconds > 0))
    UsageExit(kTexts, "'--check' takes no lock and prints no report: not with '--wait' or '--report'");
  if (options.json && !options.summary) UsageExit(kTexts, "'--json' goes with '--summary' only");
  // The test is on the number, not on the option being given: "--backups 1" without --install is
  // the default spelled out and passes, while "--backups 2" is refused.
  if (options.backups != 1 && !options.install) UsageExit(kTexts, "'--backups' goes with '--install' only");
  // --strict, --json and a --backups other than 1 need no mention here: the checks above have
  // already tied them to --check, --summary and --install, which are refused in this one. A new
  // option that shapes a normal run belongs in this list.
  if (options.rollback && (options.install || options.dry_run || options.check || !options.explain.empty() ||
                           options.summary || options.changed_only || !options.report_path.empty()))
    UsageExit(kTexts, "'--rollback' is done on its own, with no other run option");
  // The streams are chosen by StreamsFor, while report_utf8 below takes the bare option: it stays
  // false when --utf8 was not given, whatever StreamsFor picks.
  options.streams = StreamsFor(utf8);
  options.report_utf8 = utf8;
  // Nothing is returned from here, so main ends with status 0 if this call comes back; any other
  // status has to be set by ending the process inside it.
  RunUpdater(options);
}
