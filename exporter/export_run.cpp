#include "exporter/export_run.h"

#include <string>

#include "common/run_files.h"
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
  StartRun(streams);
  RecordFile users, persons;
  OpenInputRecords(users, kUserFile, kUserRecordSize, "the same file as user.dat");
  OpenInputRecords(persons, kPersonFile, kPersonRecordSize, "the same file as person.dat");
  TextFile csv;
  host::WholeOutput whole;
  CreateWholeOutputText(csv, kExportFile, ExportMode(users, persons), &whole);
  WriteText(csv, kExportHeader);
  UserRecord user{};
  PersonRecord person{};
  char line[kMaxExportLine];
  while (!RecordsAtEnd(users)) {
    ReadRecord(users, user.bytes);
    ReadRecord(persons, person.bytes);
    WriteText(csv, std::string_view(line, FormatExportLine(line, user, person)));
    // A failed read does not advance the loop: stop at the first failure.
    CheckIO();
  }
  FinishWholeOutput(csv, &whole);
  FinishInput(users);
  FinishInput(persons);
  host::Terminate(0);
}
