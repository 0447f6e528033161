// SPDX-License-Identifier: MIT
// Helpers for tests: temporary directories, records built byte by byte,
// running the real programs and running a program in a forked child with
// the host seam rigged.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/user_records.h"

namespace test {

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // ends in "/"
  std::string operator/(const std::string& name) const { return path + name; }
};

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
mode_t ModeOf(const std::string& path);
void MakeDirs(const std::string& path);

// A test of the host layer in this process: no cached folders, no protected
// files, no pending error, and the real system calls again afterwards.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir;
};

struct UserSpec {
  std::string id = "SYSOP";
  std::string password = "secret";
  std::string handle = "Operator";
  uint16_t access = 0, post = 0, upload = 0, download = 0;
  uint16_t flags = 1;
  uint8_t filler = 0xA5;  // host data bytes, carried through unchanged
};
UserRecord MakeUser(const UserSpec& spec);

struct PersonSpec {
  std::string name = "Taro";
  std::string phone = "03-1234-5678";
  std::string address = "Tokyo";
  std::string birthday = "70/03/08";
  std::string occup = "Clerk";
};
PersonRecord MakePerson(const PersonSpec& spec);

std::string Bytes(const UserRecord& r);
std::string Bytes(const PersonRecord& r);
std::string UserFile(const std::vector<UserSpec>& users);
std::string PersonFile(const std::vector<PersonSpec>& persons);

// A few rules that change the flags of most users.
inline const char* const kRules = "#ACCWEIT\r\n1\r\n#L1FLG\r\n3\r\n#L1POINT\r\n2\r\n";

// Gives `path` (and, with `tree`, everything under it) to the account `uid`
// and its group of the same number; ChownTo to "UID:GID" as chown(1) takes
// it, the tree always. Links themselves, not what they name.
void Chown(const std::string& path, uid_t uid, bool tree = true);
void ChownTo(const std::string& path, const std::string& who);

// `text` with every "{board}" replaced by the board's folder `board`.
std::string WithBoard(std::string text, const std::string& board);

// What uprank prints first.
inline const std::string kBanner = "UPRANK.EXE Ver.0.7\r\n";

// A board for uprank: `uprank.cfg` holding `config`, and under others/ the
// user file (with `user_mode`) and, when given, the person file.
struct Board {
  Board(const std::string& config, const std::vector<UserSpec>& users,
        const std::optional<std::vector<PersonSpec>>& persons = std::nullopt, mode_t user_mode = 0640);
  TempDir dir;
  std::string users;    // the user file's bytes
  std::string persons;  // the person file's bytes (empty when none was written)
  std::string operator/(const std::string& name) const { return dir / name; }
  std::string user_file() const { return dir / "others/user.dat"; }
};

// The flag words of a file of user records.
std::vector<uint16_t> FlagWords(const std::string& user_file_bytes);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Paths of the built programs.
std::string UprankBinary();
std::string UsrexpBinary();

// Runs `argv` in `cwd` with the environment extended by `env` ("K=V").
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const std::vector<std::string>& env = {});

// Whether strace can trace here (it is missing, or ptrace is refused, in some
// containers).
bool CanTrace();

// Copies uprank into `dir` (it reads uprank.cfg from its own directory) and
// runs it there with `args`, under `faketime` at `frozen` when that is not
// empty.
RunResult RunUprank(const TempDir& dir, const std::string& frozen = "", const std::vector<std::string>& args = {});
// The path of the copy RunUprank runs (made on first use).
std::string UprankCopy(const TempDir& dir);
RunResult RunUsrexp(const TempDir& dir);

// A run whose standard output is a pipe this test holds: once the pipe is
// full the run blocks there, mid-run, until the test reads.
struct BlockedRun {
  pid_t pid = -1;
  int out = -1;  // the pipe's read end (-1: closed at once)
  // Reads and discards the rest of the report; then the run can end.
  void Drain();
  // Waits for the end: the exit status, or 128 + the signal.
  int Wait();
};
// Starts `shell` (a shell command; standard error to /dev/null) in `cwd`;
// `close_reader` closes the pipe's read end at once.
BlockedRun StartBlocked(const std::string& cwd, const std::string& shell, bool close_reader = false);
// Polls `condition` for up to five seconds.
bool WaitUntil(const std::function<bool()>& condition);
// Enough users that the report fills a pipe nobody reads: the run blocks there.
std::vector<UserSpec> ManyUsers();
// `prefix` then `n` in decimal ("U12"), for the IDs and handles of many users.
std::string Numbered(const char* prefix, long long n);

// Runs `command` (a shell command) in `dir` with its folder `ro` made a
// read-only file system (a private mount in a user namespace; `bind`: `ro`
// shows the folder `bind` read-only). False when the host allows no such mount.
bool RunOnReadOnlyMount(const TempDir& dir, const std::string& command, RunResult* r,
                        const std::string& bind = "");

// Runs `body` (which never returns) in a forked child inside `cwd`, with
// standard output and error captured, and the program's own path reported
// as `program_path`. `prepare` runs in the child first (to arm a fault).
RunResult RunInChild(const std::string& cwd, const std::string& program_path,
                     const std::function<void()>& prepare, void (*body)());

}  // namespace test
