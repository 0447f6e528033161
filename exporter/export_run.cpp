// SPDX-License-Identifier: MIT
#include "exporter/export_run.h"

#include <string>

#include "common/board_owner.h"
#include "common/run_as_note.h"
#include "common/run_files.h"
#include "common/terminal_text.h"
#include "exporter/export_line.h"
#include "exporter/export_lookahead.h"
#include "host/folder_names.h"
#include "host/process.h"
#include "host/terminal.h"

namespace {

constexpr const char* kUserFile = "user.dat";
constexpr const char* kPersonFile = "person.dat";
constexpr const char* kExportFile = "userlist.csv";

// The permission bits both inputs share: the export is no more readable than
// the files it came from, and always rewritable by its owner.
int ExportMode(const RecordFile& a, const RecordFile& b) {
  return static_cast<int>(CopyMode(a.file.info.mode & b.file.info.mode));
}

// Where the CSV goes: a file that appears only whole, or standard output.
struct Export {
  TextFile file;
  host::WholeOutput whole;
  bool to_stdout = false;
  bool terminal = false;  // standard output, and a terminal: control bytes shown as '?'
  int bad_texts = 0;  // texts with a byte that is no Shift-JIS, shown as U+FFFD
  TextFile& out() { return to_stdout ? StdOut() : file; }
  void Put(std::string_view text) {
    if (terminal) WriteText(out(), LineOnTerminal(text));
    else WriteText(out(), text);
  }
};

std::string FolderOf(const std::string& directory) {
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + "/";
}

// A run of root's judges the data folder and the export's, and is the
// account that controls them from before it opens anything there.
void xBecomeTheFoldersOwner(const ExportOptions& o, const std::string& dir) {
  RunControls c = StartJudging();
  JudgeFolderOf(c, dir, host::kHostFolder);
  if (!o.output.empty() && o.output != "-") JudgeFolderOf(c, o.output, host::kHostPath);
  const BoardOwner owner = xDecideRunAccount(c, o.user);
  xBecomeBoardOwner(owner);
  SayAtAFailingEnd(RanAsOwnerNote("usrexp", owner, o.user));
}

void WriteLine(Export& e, const ExportOptions& o, const UserRecord& user, const PersonRecord& person,
               char (&line)[kMaxExportLine]) {
  if (!o.utf8) {
    e.Put(std::string_view(line, FormatExportLine(line, user, person)));
    return;
  }
  std::string text;
  e.bad_texts += AppendExportLineUtf8(text, user, person);
  e.Put(text);
}

}  // namespace

void xRunExporter(const ExportOptions& o) {
  StartRun(o.streams);
  const std::string dir = FolderOf(o.directory);
  xBecomeTheFoldersOwner(o, dir);
  RecordFile users, persons;
  xOpenInputRecords(users, dir + kUserFile, kUserRecordSize, "the same file as user.dat", host::kHostFolder);
  xOpenInputRecords(persons, dir + kPersonFile, kPersonRecordSize, "the same file as person.dat", host::kHostFolder);
  ExpectOneRecordPerUser(persons, users);
  Export e;
  e.to_stdout = o.output == "-";
  e.terminal = e.to_stdout && host::IsTerminal(1);
  if (!e.to_stdout) {
    const bool own = o.output.empty();
    xCreateWholeOutputText(e.file, own ? dir + kExportFile : o.output, ExportMode(users, persons), &e.whole,
                          own ? host::kHostFolder : host::kHostPath);
    // Nor readable by a group the user file's is not (a setgid folder's).
    xCheckResult(host::KeepToGroup(e.file.file.handle, users.file.info.group), e.file.file.path);
  }
  if (o.bom) WriteText(e.out(), kUtf8ByteOrderMark);
  WriteText(e.out(), kExportHeader);
  UserRecord user{};
  PersonRecord person{};
  char line[kMaxExportLine];
  if (!o.utf8) StartExportLookahead(users, persons);
  for (uint64_t index = 0; index < users.count; ++index) {
    std::string_view made;
    if (LineFromLookahead(index, &made)) {
      e.Put(made);
    } else {
      SeekRecord(users, index);
      ReadRecord(users, user.bytes);
      xCheckIO();
      SeekRecord(persons, index);
      ReadRecord(persons, person.bytes);
      // A line is never made of a record that could not be read (standard
      // output would show it before the failure).
      xCheckIO();
      WriteLine(e, o, user, person, line);
    }
    xCheckIO();
  }
  StopExportLookahead();
  if (!e.to_stdout) xFinishWholeOutput(e.file, &e.whole);
  xFinishInput(users);
  xFinishInput(persons);
  if (e.to_stdout) xCheckStandardOutput();
  if (e.bad_texts > 0)
    xWriteErrOut("usrexp: " + std::to_string(e.bad_texts) +
                " texts had bytes that are no Shift-JIS; each such byte is U+FFFD\r\n");
  host::xTerminate(0);
}
