#include "common/utility.h"

#include "common/error_report.h"
#include "common/io_error.h"
#include "host/files.h"
#include "host/process.h"
#include "host/shift_jis.h"

namespace {

void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

void ErrorHalt(std::string_view message, int status) {
  WriteErrOut(message.substr(0, 255));
  WriteErrOut("\r\n");
  host::Terminate(status);
}

bool FileExists(std::string_view name) {
  int handle = -1;
  int err = name.empty() ? 2 : host::OpenForReading(name, &handle);
  if (err == 0) host::CloseHandle(handle);
  IOResult();
  return err == 0;
}

void CheckIO() {
  int r = IOResult();
  if (r == 0) return;
  WriteErrOut("\a");
  ReportError(static_cast<uint8_t>(r % 256));
  host::Terminate(r);
}

void ProtectInput(std::string_view path) {
  SetIOError(host::ProtectFromOverwrite(path));
  CheckIO();
}

std::string UpperCase(std::string_view s) { return host::UpperCaseShiftJis(s); }

std::string PadRight(std::string_view s, uint8_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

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

std::string ProgramDirectory() {
  std::string path = host::ProgramPath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
