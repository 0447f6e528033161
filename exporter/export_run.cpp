#include "exporter/export_run.h"

#include <string>

#include "common/error_report.h"
#include "common/io_error.h"
#include "common/record_file.h"
#include "common/run_outputs.h"
#include "common/utility.h"
#include "exporter/export_line.h"
#include "host/process.h"

namespace {

constexpr const char* kUserFile = "user.dat";
constexpr const char* kPersonFile = "person.dat";
constexpr const char* kExportFile = "userlist.csv";

// The permission bits both inputs share: the export is no more readable than
// the files it came from, and always rewritable by its owner.
int ExportMode(const RecordFile& a, const RecordFile& b) {
  return static_cast<int>(CopyMode(a.file.info.mode & b.file.info.mode));
}

}  // namespace

void RunExporter(const StreamOptions& streams) {
  host::SecureStandardDescriptors();
  InitErrorStream(streams);
  host::NoteStandardStreams();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  RecordFile users, persons;
  OpenInputRecords(users, kUserFile, kUserRecordSize);
  OpenInputRecords(persons, kPersonFile, kPersonRecordSize);
  TextFile csv;
  RewriteText(csv, kExportFile, ExportMode(users, persons));
  CheckIO();
  RegisterOutput(csv.file);
  WriteText(csv, kExportHeader);
  CheckIO();
  UserRecord user{};
  PersonRecord person{};
  char line[kMaxExportLine];
  while (!RecordsAtEnd(users)) {
    ReadRecord(users, user.bytes);
    CheckIO();
    ReadRecord(persons, person.bytes);
    CheckIO();
    WriteText(csv, std::string_view(line, FormatExportLine(line, user, person)));
    CheckIO();
  }
  SyncText(csv);
  CheckIO();
  CloseText(csv);
  CheckIO();
  CloseRecords(users);
  CheckIO();
  CloseRecords(persons);
  CheckIO();
  host::Terminate(0);
}
