// uprank: recomputes every user's flag word into a copy of the user file.
#include "common/command_line.h"
#include "updater/update_run.h"

namespace {

constexpr const char* kUsage = "uprank [--config FILE] [--install | --dry-run] [--utf8] [--no-lock]";

constexpr const char* kHelp =
    "Usage: uprank [OPTION]...\n"
    "Recompute every user's activity points and flag bits by the rules of the\n"
    "configuration, write an updated copy of the user file, and print one report\n"
    "line per user. The user file itself is never written.\n"
    "\n"
    "  -c, --config FILE  read FILE instead of uprank.cfg beside the program; the\n"
    "                     change log is kept beside FILE\n"
    "  -i, --install      after a complete run, put the copy in place of the user\n"
    "                     file (the previous one kept as user.bak); nothing is\n"
    "                     installed if the user file changed meanwhile (status 75)\n"
    "  -n, --dry-run      read everything and print the report, but write no file\n"
    "                     and leave the user file's mode alone\n"
    "      --utf8         show the report and messages in UTF-8 (automatic on a\n"
    "                     UTF-8 terminal); files always stay Shift-JIS\n"
    "      --no-lock      go on where the file system has no locks (one run at a\n"
    "                     time is then your promise)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Files: uprank.cfg (configuration); #UDDIR user.dat and person.dat (read);\n"
    "#UDOUTPUT, default user.new (written); uprank.log (change log, with #LOG);\n"
    "#IDMSGDIR ID.MSG (notices, with #IDMSG); #PROFDIR ID.PRF (profiles, size only);\n"
    "uprank.restore beside user.dat (the user file's mode while a run holds it).\n"
    "\n"
    "Exit status: 0 complete run; 2 a file not found; 3, 5, 100-106, 150-162 the\n"
    "failing file operation (5 also: the user file or an output is locked by\n"
    "another run); 64 a command line not understood; 75 nothing installed, the\n"
    "user file changed during the run; 128+N ended by signal N; 203 out of memory.\n"
    "See uprank(1) and uprank.cfg(5).\n";

constexpr const char* kVersion = "uprank (UPRANK.EXE) 0.7\n";

}  // namespace

int main(int argc, char** argv) {
  const CommandLine cl = ReadCommandLine(argc, argv, kConfigOption | kDryRunOption | kUtf8Option | kNoLockOption | kInstallOption, {"uprank", kUsage, kHelp, kVersion});
  UpdateOptions options;
  options.config_path = cl.config;
  options.dry_run = cl.dry_run;
  options.no_lock = cl.no_lock;
  options.install = cl.install;
  options.streams = StreamsFor(cl.utf8);
  RunUpdater(options);
}
