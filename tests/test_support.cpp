// SPDX-License-Identifier: MIT
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/pending_error.h"
#include "host/case_index.h"
#include "host/dos_path.h"
#include "host/files.h"
#include "host/lock_files.h"
#include "host/os_calls.h"

namespace test {

namespace fs = std::filesystem;

// Builds what the tests stand on: temporary folders, record files and boards, and child processes
// whose output is captured. A captured run names two files, forks, points the child's standard
// streams at them, waits for the end, then reads and removes them. Files are used there, not
// pipes, so a child can write any amount before the parent reads. StartBlocked uses a pipe for the
// opposite reason, to make a run stop when nobody reads.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "uprank-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = std::string(buf.data()) + "/";
}

TempDir::~TempDir() {
  // Restore write bits so that everything can be removed.
  std::error_code ec;
  // An entry gets its mode before the iterator steps into it, so a folder a test closed can be
  // entered. The error code keeps the walk from throwing out of a destructor.
  for (auto& e : fs::recursive_directory_iterator(path, ec)) chmod(e.path().c_str(), 0755);
  fs::remove_all(path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Set after the stream is closed, so a new file can be given a mode without write permission,
  // and the umask does not narrow it.
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat, so a link counts as existing even when its target is gone.
  return lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike Exists. A path that cannot be read gives 0, the same as a file of mode
// 0000.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void HostTest::SetUp() {
  host::ForgetDirectories();
  host::ForgetProtectedFiles();
  host::ForgetFolderLocks();
  IOResult();
}

void HostTest::TearDown() { host::os = host::RealOsCalls(); }

namespace {

// Stores a length byte and then the characters: "Tokyo" puts 5 at the offset and the letters in
// the five bytes after it. The text has to fit its field, as nothing is cut here; bytes after it
// keep what they held.
void PutText(uint8_t* record, size_t offset, const std::string& text) {
  record[offset] = static_cast<uint8_t>(text.size());
  std::memcpy(record + offset + 1, text.data(), text.size());
}

}  // namespace

UserRecord MakeUser(const UserSpec& s) {
  UserRecord r;
  // The filler goes in first and the fields over it, so unused field tails and host bytes hold a
  // known value that a test can compare after a run.
  std::memset(r.bytes, s.filler, sizeof r.bytes);
  PutText(r.bytes, kUserId.offset, s.id);
  PutText(r.bytes, kUserPassword.offset, s.password);
  PutText(r.bytes, kUserHandle.offset, s.handle);
  SetU16At(r.bytes, kUserAccessOffset, s.access);
  SetU16At(r.bytes, kUserPostOffset, s.post);
  SetU16At(r.bytes, kUserUpLoadOffset, s.upload);
  SetU16At(r.bytes, kUserDownLoadOffset, s.download);
  SetU16At(r.bytes, kUserFlagsOffset, s.flags);
  return r;
}

PersonRecord MakePerson(const PersonSpec& s) {
  PersonRecord r;
  std::memset(r.bytes, 0x5A, sizeof r.bytes);
  PutText(r.bytes, kPersonName.offset, s.name);
  PutText(r.bytes, kPersonPhone.offset, s.phone);
  PutText(r.bytes, kPersonAddress.offset, s.address);
  PutText(r.bytes, kPersonBirthday.offset, s.birthday);
  PutText(r.bytes, kPersonOccup.offset, s.occup);
  return r;
}

std::string Bytes(const UserRecord& r) { return std::string(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes); }
std::string Bytes(const PersonRecord& r) { return std::string(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes); }

std::string UserFile(const std::vector<UserSpec>& users) {
  std::string out;
  for (const UserSpec& u : users) out += Bytes(MakeUser(u));
  return out;
}

std::string PersonFile(const std::vector<PersonSpec>& persons) {
  std::string out;
  for (const PersonSpec& p : persons) out += Bytes(MakePerson(p));
  return out;
}

Board::Board(const std::string& config, const std::vector<UserSpec>& user_specs,
             const std::optional<std::vector<PersonSpec>>& person_specs, mode_t user_mode) {
  MakeDirs(dir / "others");
  WriteFile(dir / "uprank.cfg", config);
  users = UserFile(user_specs);
  WriteFile(user_file(), users, user_mode);
  // No list means no person file at all; an empty list still writes a file, of no bytes.
  if (person_specs) {
    persons = PersonFile(*person_specs);
    WriteFile(dir / "others/person.dat", persons, 0640);
  }
}

std::vector<uint16_t> FlagWords(const std::string& bytes) {
  std::vector<uint16_t> flags;
  // Stops at the last whole record; a shorter tail is not read.
  for (size_t i = 0; i + kUserRecordSize <= bytes.size(); i += kUserRecordSize)
    flags.push_back(U16At(reinterpret_cast<const uint8_t*>(bytes.data() + i), kUserFlagsOffset));
  return flags;
}

std::string UprankBinary() { return UPRANK_BINARY; }
std::string UsrexpBinary() { return USREXP_BINARY; }

namespace {

// Waits for `pid`; returns the exit status, or 128 + the signal.
int WaitStatus(pid_t pid) {
  int status = 0;
  // Takes the wait up again when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct Captured {
  std::string out_path, err_path;
};

Captured CaptureFiles() {
  // The process number keeps test programs running side by side apart, the counter the runs within
  // one of them.
  static int n = 0;
  std::string base = (fs::temp_directory_path() / ("uprank-capture-" + std::to_string(getpid()) + "-" + std::to_string(n++))).string();
  return {base + ".out", base + ".err"};
}

void RedirectInChild(const Captured& c) {
  int o = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  close(o);
  close(e);
  close(in);
}

RunResult Collect(const Captured& c, int status) {
  RunResult r;
  r.status = status;
  r.out = ReadFile(c.out_path);
  r.err = ReadFile(c.err_path);
  unlink(c.out_path.c_str());
  unlink(c.err_path.c_str());
  return r;
}

std::string g_program_path;
// Behaves as readlink does: cuts at the buffer's size and adds no closing zero. The link asked for
// is ignored.
ssize_t FakeReadlink(const char*, char* buf, size_t n) {
  size_t len = std::min(n, g_program_path.size());
  std::memcpy(buf, g_program_path.data(), len);
  return static_cast<ssize_t>(len);
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const std::vector<std::string>& env) {
  Captured c = CaptureFiles();
  pid_t pid = fork();
  if (pid == 0) {
    RedirectInChild(c);
    // The program starts as from a shell, with the standard streams only,
    // whatever the test runner left open: limits on descriptors mean the same.
    close_range(3, ~0U, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, hence the copy. This is the child, so the test's own
    // environment stays as it was.
    for (const std::string& kv : env) putenv(strdup(kv.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Returns only on failure; 127 is also what a shell reports for a command it cannot find.
    execvp(args[0], args.data());
    _exit(127);
  }
  return Collect(c, WaitStatus(pid));
}

void Chown(const std::string& path, uid_t uid, bool tree) {
  const std::string who = std::to_string(uid) + ":" + std::to_string(uid);
  std::vector<std::string> argv = {"chown", "-h", who, path};
  if (tree) argv.insert(argv.begin() + 1, "-R");
  // A failed assertion leaves this function only; the calling test is marked as failed but runs
  // on.
  ASSERT_EQ(Run(argv, "/").status, 0) << path;
}

void ChownTo(const std::string& path, const std::string& who) {
  ASSERT_EQ(Run({"chown", "-R", "-h", who, path}, "/").status, 0) << path;
}

std::string WithBoard(std::string text, const std::string& board) {
  // The search resumes behind the inserted text, so a folder name that itself holds "{board}" is
  // not expanded again.
  for (size_t at = text.find("{board}"); at != std::string::npos; at = text.find("{board}", at + board.size()))
    text.replace(at, 7, board);
  return text;
}

std::string UprankCopy(const TempDir& dir) {
  const std::string copy = dir / "uprank";
  // A copy already there is kept, so a test can change its owner or mode before RunUprank runs it.
  if (!Exists(copy)) {
    fs::copy_file(UprankBinary(), copy);
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

RunResult RunUprank(const TempDir& dir, const std::string& frozen, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (!frozen.empty()) argv = {"faketime", "-f", frozen};
  argv.push_back(UprankCopy(dir));
  argv.insert(argv.end(), args.begin(), args.end());
  // A fixed zone makes the frozen time read the same on every host. The ASan option lets a
  // sanitized build start although faketime preloads its library ahead of the sanitizer's.
  return Run(argv, dir.path, {"TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
}

bool RunOnReadOnlyMount(const TempDir& dir, const std::string& command, RunResult* r, const std::string& bind) {
  MakeDirs(dir / "ro");
  // A bind mount takes the read-only flag only on a remount, hence two steps. Status 99 marks a
  // mount that failed, so `command` must not use it itself; exec makes the status that comes back
  // the command's own.
  std::string mount = bind.empty() ? "mount -t tmpfs -o ro,mode=0755 tmpfs ro"
                                   : "{ mount --bind " + bind + " ro && mount -o remount,bind,ro ro; }";
  *r = Run({"unshare", "-rm", "sh", "-c", mount + " 2>/dev/null || exit 99; exec " + command}, dir.path);
  // Status 1 with "unshare" in the error text means the namespace itself was refused. `r` is
  // filled in either way.
  return r->status != 99 && !(r->status == 1 && r->err.find("unshare") != std::string::npos);
}

bool CanTrace() { return Run({"strace", "-o", "/dev/null", "true"}, "/").status == 0; }

RunResult RunUsrexp(const TempDir& dir) { return Run({UsrexpBinary()}, dir.path); }

RunResult RunInChild(const std::string& cwd, const std::string& program_path,
                     const std::function<void()>& prepare, void (*body)()) {
  Captured c = CaptureFiles();
  // Text still buffered at the fork would be in both processes and could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    RedirectInChild(c);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Set after the fork, like the rigged readlink and the emptied caches, so the test process
    // keeps its own state. `prepare` comes after them and can override any of it.
    g_program_path = program_path;
    host::os.readlink = FakeReadlink;
    host::ForgetDirectories();
    host::ForgetProtectedFiles();
    host::ForgetFolderLocks();
    if (prepare) prepare();
    body();
    _exit(126);
  }
  return Collect(c, WaitStatus(pid));
}

std::string Numbered(const char* prefix, long long n) {
  std::string s = prefix;  // appended, not prefix + string: GCC 12 at -O3 warns of that falsely (-Wrestrict)
  s += std::to_string(n);
  return s;
}

std::vector<UserSpec> ManyUsers() {
  std::vector<UserSpec> users(20000);
  for (size_t i = 0; i < users.size(); ++i) users[i].access = static_cast<uint16_t>(i % 5);
  return users;
}

void BlockedRun::Drain() {
  char buf[65536];
  // Ends when no process holds the write end any more, so it lasts until the run has finished
  // writing.
  while (read(out, buf, sizeof buf) > 0) {
  }
}

// A run blocked on the full pipe does not end by itself, so drain it or kill it before waiting.
int BlockedRun::Wait() {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (out >= 0) close(out);
  out = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

BlockedRun StartBlocked(const std::string& cwd, const std::string& shell, bool close_reader) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's copy of the write end must go, or Drain would never see the end of the pipe.
  close(p[1]);
  BlockedRun run{pid, p[0]};
  if (close_reader) {
    // With no reader left, the run's next write raises SIGPIPE, or fails with EPIPE where that
    // signal is ignored.
    close(p[0]);
    run.out = -1;
  }
  return run;
}

bool WaitUntil(const std::function<bool()>& condition) {
  // 1000 rounds of 5 ms make the five seconds, not counting the time `condition` takes; the last
  // check covers a change during the final sleep.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    usleep(5000);
  }
  return condition();
}

}  // namespace test
