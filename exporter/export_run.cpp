#include "exporter/export_run.h"

#include <string>

#include "common/error_report.h"
#include "common/io_error.h"
#include "common/record_file.h"
#include "common/utility.h"
#include "exporter/export_line.h"
#include "host/files.h"
#include "host/process.h"

namespace {

constexpr const char* kUserFile = "user.dat";
constexpr const char* kPersonFile = "person.dat";
constexpr const char* kExportFile = "userlist.csv";

void OpenInput(RecordFile& f, const char* name, size_t record_size) {
  if (!FileExists(name)) ErrorHalt(std::string("\a") + name + " not found.", 2);
  OpenRecordsForReading(f, name, record_size);
  CheckIO();
}

// The permission bits both inputs share: the export is no more readable
// than the files it came from.
int SharedMode(const RecordFile& a, const RecordFile& b) {
  unsigned mode_a = 0, mode_b = 0;
  bool regular = false;
  SetIOError(host::HandleMode(a.handle, &mode_a, &regular));
  SetIOError(host::HandleMode(b.handle, &mode_b, &regular));
  CheckIO();
  return static_cast<int>(mode_a & mode_b & 0666);
}

}  // namespace

void RunExporter() {
  InitErrorStream();
  host::InstallTerminationHandlers();
  InstallErrorHook();
  RecordFile users, persons;
  OpenInput(users, kUserFile, kUserRecordSize);
  OpenInput(persons, kPersonFile, kPersonRecordSize);
  ProtectInput(kUserFile);
  ProtectInput(kPersonFile);
  TextFile csv;
  RewriteText(csv, kExportFile, SharedMode(users, persons));
  CheckIO();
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
  CloseText(csv);
  CheckIO();
  CloseRecords(users);
  CheckIO();
  CloseRecords(persons);
  CheckIO();
  host::Terminate(0);
}
