/*
 * Opens inputs of records, guards inputs against being written over, and supplies small helpers
 * for permissions, time stamps and paths. OpenInputRecords passes the opened file's identity to
 * ProtectInput, and ProtectInputPath reaches the same step from a name alone. ProtectInput
 * registers the identity before it checks whether a standard stream shares the file.
 */
#include "common/utility.h"

#include "common/error_report.h"
#include "common/io_error.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"
#include "host/shift_jis.h"

namespace {

// Keeps the last two digits, zero-padded: 7 gives "07".
void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

// A file that exists but cannot be opened for reading also answers false.
bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  int handle = -1;
  host::FileInfo info;
  std::string host_path;
  if (host::OpenForReading(name, &handle, &info, &host_path) != host::kNoError) return false;
  host::CloseHandle(handle);
  return true;
}

void OpenInputRecords(RecordFile& f, std::string_view dos_path, size_t record_size) {
  OpenRecordsForReading(f, dos_path, record_size);
  // Whatever kept it from opening, the old host said "not found".
  if (IOErrorPending()) {
    IOResult();
    NotFoundHalt(dos_path, host::HostPathFor(dos_path));
  }
  ProtectInput(f.file.info, f.file.path);
}

void ProtectInput(const host::FileInfo& info, const std::string& host_path) {
  host::Protect(info);
  int streams = host::StandardStreamsSharing(info);
  if (streams == 0) return;
  // Writing the report or a message there would change the input itself.
  DiscardText(StdOut());
  // Standard error is silenced only when bit 2 is set; standard output is silenced for either
  // stream.
  if (streams & 2) DiscardText(ErrOut());
  CheckResult(host::kAccessDenied, host_path);
}

void ProtectInputPath(std::string_view dos_path) {
  host::FileInfo info;
  bool exists = false;
  int err = host::ProtectPath(dos_path, &info, &exists);
  // A missing file has no identity to compare with the standard streams, so there is nothing more
  // to do.
  if (err == host::kNoError && !exists) return;
  const std::string host_path = host::HostPathFor(dos_path);
  CheckResult(err, host_path);
  ProtectInput(info, host_path);
}

// For example, 0755 gives 0644, and 0444 also gives 0644.
unsigned CopyMode(unsigned source_bits) { return (source_bits & 0666) | 0200; }

std::string UpperCase(std::string_view s) { return host::UpperCaseShiftJis(s); }

std::string DateTimeStamp() {
  host::DateTime t = host::Now();
  std::string out = std::to_string(t.year);
  out += '/';
  AppendTwoDigits(out, t.month);
  out += '/';
  AppendTwoDigits(out, t.day);
  out += ' ';
  AppendTwoDigits(out, t.hour);
  out += ':';
  AppendTwoDigits(out, t.minute);
  out += ':';
  AppendTwoDigits(out, t.second);
  return out;
}

std::string ProgramDirectory() { return DirectoryOf(host::ProgramPath()); }

// The slash is kept, so a name can be appended directly: "a/b.txt" gives "a/", and "b.txt" gives
// an empty string.
std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}
