// usrexp: writes the user database as "userlist.csv".
#include "common/command_line.h"
#include "exporter/export_run.h"

namespace {

constexpr const char* kUsage = "usrexp";

constexpr const char* kHelp =
    "Usage: usrexp [OPTION]\n"
    "Write the user database of the current directory (user.dat and person.dat,\n"
    "whatever the letter case of their names) as userlist.csv there: Shift-JIS,\n"
    "CR LF line ends, every text quoted, the password column always empty.\n"
    "Nothing is printed on standard output.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 complete; 2 an input not found; 3, 5, 100-106, 150-162 the\n"
    "failing file operation (5 also: userlist.csv is locked by another run or is\n"
    "an input); 64 a command line not understood; 128+N ended by signal N.\n"
    "See usrexp(1).\n";

constexpr const char* kVersion = "usrexp (USREXP.EXE) 0.7\n";

}  // namespace

int main(int argc, char** argv) {
  ReadCommandLine(argc, argv, 0, {"usrexp", kUsage, kHelp, kVersion});
  RunExporter(StreamsFor(false));
}
