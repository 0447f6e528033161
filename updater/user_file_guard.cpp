#include "updater/user_file_guard.h"

#include <csignal>
#include <cstring>

#include "common/error_report.h"
#include "common/pending_error.h"
#include "host/dos_path.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/process.h"

namespace {

// What the clean-up needs, kept where a signal handler can reach it.
struct CleanUpState {
  int fd = -1;  // a descriptor of its own: it outlives the run's close
  unsigned mode = 0;
  volatile sig_atomic_t mode_saved = 0;
  volatile sig_atomic_t record_written = 0;
  char record_path[4096] = {};
};
CleanUpState g_clean_up;
host::ExitProc g_saved_exit = nullptr;

// Puts the user file's mode back, then removes the record; one retry, since
// nothing reports a failure here.
void CleanUp() {
  host::exit_proc = g_saved_exit;
  if (!g_clean_up.mode_saved) return;
  if (host::SetHandleMode(g_clean_up.fd, g_clean_up.mode) != host::kNoError &&
      host::SetHandleMode(g_clean_up.fd, g_clean_up.mode) != host::kNoError)
    return;  // the record stays, for the next run to put it right
  if (g_clean_up.record_written) host::RemoveFile(g_clean_up.record_path);
}

std::string Octal(unsigned v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
    v >>= 3;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

// Reads an unsigned number in `base` at the front of `text`, and the
// separator after it.
bool TakeNumber(std::string_view& text, unsigned base, char end, unsigned long long* v) {
  size_t i = 0;
  *v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] < static_cast<char>('0' + base) && i < 20)
    *v = *v * base + static_cast<unsigned>(text[i++] - '0');
  if (i == 0 || i >= text.size() || text[i] != end) return false;
  text.remove_prefix(i + 1);
  return true;
}

bool TakeWord(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

// A record left by a run that could not put the mode back itself.
void RecoverMode(int fd, const host::FileInfo& info, const std::string& record_path, std::string_view dos_path,
                 unsigned* original) {
  std::string text;
  if (host::ReadSmallFile(record_path, 256, &text) != host::kNoError) return;
  RestoreRecord r;
  if (!ParseRestoreRecord(text, &r) || r.dev != info.dev || r.ino != info.ino) {
    host::RemoveFile(record_path.c_str());  // another file's, or no record at all
    return;
  }
  if (r.mode == info.mode) return;  // put back already; only the record was left
  if (host::SetHandleMode(fd, r.mode) != host::kNoError) return;
  *original = r.mode;
  std::string line = "Restored the mode " + Octal(r.mode) + " of ";
  line.append(dos_path);
  line += ", left by an interrupted run.\r\n";
  WriteErrOut(line);
}

}  // namespace

std::string FormatRestoreRecord(const RestoreRecord& r) {
  return "uprank restore mode=" + Octal(r.mode) + " device=" + std::to_string(r.dev) +
         " inode=" + std::to_string(r.ino) + "\n";
}

bool ParseRestoreRecord(std::string_view text, RestoreRecord* r) {
  unsigned long long mode = 0;
  if (!TakeWord(text, "uprank restore mode=") || !TakeNumber(text, 8, ' ', &mode) || mode > 07777 ||
      !TakeWord(text, "device=") || !TakeNumber(text, 10, ' ', &r->dev) || !TakeWord(text, "inode=") ||
      !TakeNumber(text, 10, '\n', &r->ino) || !text.empty())
    return false;
  r->mode = static_cast<unsigned>(mode);
  return true;
}

void InstallUserFileCleanUp() {
  g_saved_exit = host::exit_proc;
  host::exit_proc = CleanUp;
}

unsigned GuardUserFile(const RecordFile& f, std::string_view dos_path) {
  const BufferedFile& b = f.file;
  CheckResult(host::LockHandle(b.handle), b.path);
  unsigned original = b.info.mode;
  // Modes are changed on the open file only, and only on a regular one: a
  // path could meanwhile name another file, a device has no mode to lend.
  if (!b.info.regular) return original;
  int fd = -1;
  CheckResult(host::DuplicateHandle(b.handle, &fd), b.path);
  const std::string record_path = host::SplitHostPath(b.path).dir + kRestoreRecordName;
  RecoverMode(fd, b.info, record_path, dos_path, &original);
  g_clean_up.fd = fd;
  g_clean_up.mode = original;
  g_clean_up.mode_saved = 1;
  // Without a record (a read-only folder, say) the run goes on, unrecoverable.
  if (record_path.size() < sizeof g_clean_up.record_path &&
      host::WriteSmallFile(record_path, FormatRestoreRecord({original, b.info.dev, b.info.ino})) == host::kNoError) {
    std::memcpy(g_clean_up.record_path, record_path.c_str(), record_path.size() + 1);
    g_clean_up.record_written = 1;
  }
  // Not fatal: the input stays protected from being overwritten by its identity.
  host::SetHandleMode(fd, original & ~0222u);
  return original;
}
