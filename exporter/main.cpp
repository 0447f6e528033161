// SPDX-License-Identifier: MIT
// usrexp: writes the user database as "userlist.csv".
#include "common/command_line.h"
#include "exporter/export_run.h"

namespace {

// The same order as the rows of kOptions: main switches on a given option's index with these
// names, so a row added or moved there must be added or moved here too.
enum Option { kOutput, kDirectory, kUtf8, kBom, kUser };

// Each row holds the long name, the letter (0 for none), the value's name (nullptr for a plain
// switch) and the help text.
constexpr OptionSpec kOptions[] = {
    {"output", 'o', "FILE", "write FILE instead of userlist.csv in the data folder\n(- is standard output)"},
    {"directory", 'C', "DIR", "read the database in DIR (and, without -o, write the\nCSV there)"},
    {"utf8", 0, nullptr, "convert the texts from Shift-JIS to UTF-8"},
    {"bom", 0, nullptr, "begin with a UTF-8 byte order mark, for spreadsheets\n(implies --utf8)"},
    {"user", 0, "NAME", "run as the account NAME (root only; a run of root's\nbecomes the account that controls its folders without it)"},
};

constexpr ProgramTexts kTexts = {
    "usrexp",
    "[-C DIR] [-o FILE|-] [--utf8] [--bom] [--user NAME]",
    "Write the user database (user.dat and person.dat, whatever the letter case\n"
    "of their names) as userlist.csv: CR LF line ends, every text quoted, the\n"
    "password column always empty. The texts stay Shift-JIS as stored unless\n"
    "--utf8 is given. Nothing else is printed on standard output.\n",
    "Exit status: 0 complete; 2 an input not found; 3-6, 8, 12, 100-106, 150-162\n"
    "the failing file operation (5 also: the CSV is locked by another run or is an\n"
    "input); 64 a command line not understood; 128+N ended by signal N; 203 out of\n"
    "memory.\n"
    "See usrexp(1).\n",
    "usrexp (USREXP.EXE) 0.7",
};

}  // namespace

int main(int argc, char** argv) {
  ExportOptions options;
  for (const GivenOption& o : ReadCommandLine(argc, argv, kOptions, kTexts)) {
    switch (o.index) {
      case kOutput:
        // An empty output already means userlist.csv in the data folder, so an empty value would
        // pass for the option not being given.
        if (o.value.empty()) UsageExit(kTexts, "option '--output' needs a file");
        options.output = o.value;
        break;
      case kDirectory:
        // Likewise, an empty directory would read the current folder.
        if (o.value.empty()) UsageExit(kTexts, "option '--directory' needs a folder");
        options.directory = o.value;
        break;
      case kUtf8: options.utf8 = true; break;
      // The run writes the mark whether or not it converts, so utf8 is set with it: otherwise
      // Shift-JIS texts would follow a UTF-8 mark. No case clears either switch, so --bom and
      // --utf8 combine in either order.
      case kBom: options.utf8 = options.bom = true; break;
      case kUser:
        // An empty user stands for no --user at all.
        if (o.value.empty()) UsageExit(kTexts, "option '--user' needs an account name");
        options.user = o.value;
        break;
    }
  }
  options.streams = StreamsFor(false);
  RunExporter(options);
}
