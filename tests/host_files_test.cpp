// SPDX-License-Identifier: MIT
// The host layer's files: letter case, refusals before truncation, modes,
// find-first, and record files streamed through their buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/pending_error.h"
#include "common/record_file.h"
#include "host/case_index.h"
#include "host/dos_path.h"
#include "host/files.h"
#include "host/lock_files.h"
#include "host/name_filter.h"
#include "host/os_calls.h"
#include "tests/test_support.h"

namespace {

using test::TempDir;

class HostFiles : public test::HostTest {};

int OpenAndClose(const std::string& path) {
  int fd = -1;
  host::FileInfo info;
  std::string host_path;
  int err = host::OpenForReading(path, &fd, &info, &host_path);
  if (err == 0) {
    EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  }
  return err;
}

int Create(const std::string& path, int mode = -1) {
  int fd = -1;
  uint64_t old_size = 0;
  std::string host_path;
  int err = host::CreateForWriting(path, mode, &fd, &old_size, &host_path);
  if (err == 0) {
    EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  }
  return err;
}

// The profile look-up: the folder of `path` opened, then its name looked up.
int FindFirst(const std::string& path, host::FoundEntry* found) {
  host::Folder folder;
  (void)host::OpenFolder(path, &folder);  // a failure stays in the folder: the look-up answers with it
  int err = host::FindInFolder(folder, "", found);
  host::CloseFolder(&folder);
  return err;
}

int Append(const std::string& path) {
  int fd = -1;
  std::string host_path;
  int err = host::OpenForAppending(path, &fd, &host_path);
  if (err == 0) {
    EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  }
  return err;
}

TEST_F(HostFiles, FindsNamesWhateverTheirLetterCase) {
  test::MakeDirs(dir / "OTHERS");
  test::WriteFile(dir / "OTHERS/USER.DAT", "u");
  test::WriteFile(dir / "OTHERS/Person.Dat", "p");
  EXPECT_EQ(OpenAndClose(dir.path + "others\\user.dat"), 0);
  EXPECT_EQ(OpenAndClose(dir.path + "others\\person.dat"), 0);
  EXPECT_EQ(OpenAndClose(dir.path + "others\\nobody.dat"), 2);
  EXPECT_EQ(OpenAndClose(dir.path + "nowhere\\user.dat"), 3);
  EXPECT_EQ(OpenAndClose(dir.path + "others"), 5);  // a directory is no file
}

TEST_F(HostFiles, ExactNameWinsThenFirstInByteOrder) {
  test::WriteFile(dir / "a.msg", "1");
  test::WriteFile(dir / "A.msg", "22");
  test::WriteFile(dir / "a.MSG", "333");
  host::FoundEntry e;
  ASSERT_EQ(FindFirst(dir / "a.msg", &e), 0);
  EXPECT_EQ(e.size, 1u);  // exact
  ASSERT_EQ(FindFirst(dir / "A.MSG", &e), 0);
  EXPECT_EQ(e.size, 2u);  // "A.msg" sorts first of the variants
  int fd = -1;
  uint64_t old_size = 0;
  std::string path;
  ASSERT_EQ(host::CreateForWriting(dir / "A.Msg", -1, &fd, &old_size, &path), 0);
  EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  EXPECT_EQ(path, dir / "A.msg");  // the variant is opened to be overwritten, not doubled
  EXPECT_EQ(old_size, 2u);
  EXPECT_FALSE(test::Exists(dir / "A.Msg"));
}

TEST_F(HostFiles, MixedCaseVariantsAreFoundInByteOrderWhateverTheirLength) {
  // Names of few letters have their spellings tried; one of many letters
  // (over a dozen) has its folder read for them.
  struct Case {
    const char* asked;
    const char* expected;  // the entry found (nullptr: none)
  } cases[] = {
      {"ab.txt", "Ab.Txt"},  // "Ab.Txt" sorts before "aB.txt"
      {"aB.txt", "aB.txt"},  // the exact spelling wins
      {"AB.TXT", "Ab.Txt"},
      {"abcdefghijklmn.dat", "AbCdEfGhIjKlMn.dAt"},
      {"aBcDeFgHiJkLmN.Dat", "aBcDeFgHiJkLmN.Dat"},
      {"abcdefghijklmo.dat", nullptr},
      {"cd.txt", nullptr},
      // More mixed spellings than a look-up holds: the first still wins.
      {"wxyz", "WXYz"},
      {"wXyZ", "wXyZ"},
      {"wxYZ", "WXYz"},
  };
  for (const char* name : {"Ab.Txt", "aB.txt", "aBcDeFgHiJkLmN.Dat", "AbCdEfGhIjKlMn.dAt"}) test::WriteFile(dir / name, name);
  for (const char* name : {"wXyZ", "wXYz", "wXYZ", "WxyZ", "WxYz", "WxYZ", "WXyz", "WXyZ", "WXYz", "wxYz"})
    test::WriteFile(dir / name, name);
  for (const Case& c : cases) {
    host::FoundEntry e;
    const int err = FindFirst(dir / c.asked, &e);
    if (c.expected == nullptr) {
      EXPECT_EQ(err, host::kFileNotFound) << c.asked;
      continue;
    }
    ASSERT_EQ(err, 0) << c.asked;
    EXPECT_EQ(e.name, c.expected) << c.asked;
  }
}

TEST_F(HostFiles, CreateRefusesReadOnlyAndProtectedFilesBeforeTruncating) {
  test::WriteFile(dir / "ro.dat", "keep", 0444);
  test::WriteFile(dir / "user.dat", "data");
  link((dir / "user.dat").c_str(), (dir / "alias.dat").c_str());
  host::FileInfo info;
  bool exists = false;
  ASSERT_EQ(host::ProtectPath(dir / "user.dat", "the user file", &info, &exists), 0);
  EXPECT_TRUE(exists);
  EXPECT_EQ(Create(dir / "ro.dat"), 5);
  EXPECT_EQ(Create(dir / "alias.dat"), 5);
  EXPECT_EQ(Append(dir / "alias.dat"), 5);
  EXPECT_EQ(test::ReadFile(dir / "ro.dat"), "keep");
  EXPECT_EQ(test::ReadFile(dir / "user.dat"), "data");
  EXPECT_EQ(Create(dir / "missing\\x.dat"), 3);
  // A NUL byte would cut the name short and name the user file itself.
  EXPECT_EQ(Create(dir / std::string("user.dat\0.new", 12)), 3);
  EXPECT_EQ(OpenAndClose(dir / std::string("user.dat\0x", 10)), 3);
}

TEST_F(HostFiles, OutputsAreNeverWrittenThroughALinkOrIntoAFifo) {
  test::WriteFile(dir / "outside", "outside data");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "link.msg").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling.msg").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(Create(dir / "link.msg"), 5);
  EXPECT_EQ(Create(dir / "LINK.MSG"), 5);  // found by its letter case: still a link
  EXPECT_EQ(Create(dir / "dangling.msg"), 5);
  EXPECT_EQ(Append(dir / "link.msg"), 5);
  EXPECT_EQ(Create(dir / "fifo"), 5);
  EXPECT_EQ(Append(dir / "fifo"), 5);
  EXPECT_EQ(OpenAndClose(dir / "fifo"), 5);  // an input: never waits for a writer
  EXPECT_EQ(test::ReadFile(dir / "outside"), "outside data");
  EXPECT_FALSE(test::Exists(dir / "nowhere"));
  // A folder on the way may be a link.
  test::MakeDirs(dir / "real");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "via").c_str()), 0);
  EXPECT_EQ(Create(dir / "via/file.msg"), 0);
  EXPECT_TRUE(test::Exists(dir / "real/file.msg"));
}

TEST_F(HostFiles, AnOutputIsGuardedByItsFoldersLockFileForTheRun) {
  int fd = -1;
  uint64_t old_size = 0;
  std::string path;
  test::WriteFile(dir / "user.new", "first run's copy");
  ASSERT_EQ(host::CreateForWriting(dir / "user.new", -1, &fd, &old_size, &path), 0);
  // Another open file description: what a second run would have.
  test::RunResult r = test::Run({"flock", "-n", "-E", "75", dir / "uprank.lock", "true"}, dir.path);
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(test::ModeOf(dir / "uprank.lock"), 0600u);  // nobody else opens it
  // The output itself is nobody's to hold: a reader's lock on it stops nothing.
  EXPECT_EQ(test::Run({"flock", "-n", "-E", "75", dir / "user.new", "true"}, dir.path).status, 0);
  EXPECT_EQ(test::ReadFile(dir / "user.new"), "first run's copy");
  EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  host::ForgetFolderLocks();
  EXPECT_EQ(test::Run({"flock", "-n", "-E", "75", dir / "uprank.lock", "true"}, dir.path).status, 0);
}

TEST_F(HostFiles, CreateSetsTheGivenModeWhateverTheUmask) {
  mode_t old = umask(0);
  ASSERT_EQ(Create(dir / "new.dat", 0640), 0);
  test::WriteFile(dir / "old.dat", "x", 0666);
  ASSERT_EQ(Create(dir / "old.dat", 0600), 0);
  umask(old);
  EXPECT_EQ(test::ModeOf(dir / "new.dat"), 0640u);
  EXPECT_EQ(test::ModeOf(dir / "old.dat"), 0600u);
  ASSERT_EQ(Create("/dev/null", 0600), 0);  // a device keeps its mode
  EXPECT_EQ(test::ModeOf("/dev/null"), 0666u);
}

TEST_F(HostFiles, ACreatedFileIsFoundThroughAnySpellingOfItsFolder) {
  test::MakeDirs(dir / "Msg");
  host::FoundEntry e;
  // Both spellings of the folder are indexed before the file exists.
  EXPECT_EQ(FindFirst(dir / "Msg/A.MSG", &e), 2);
  EXPECT_EQ(FindFirst(dir / "msg/A.MSG", &e), 2);
  EXPECT_EQ(FindFirst(dir / "Msg/./A.MSG", &e), 2);
  ASSERT_EQ(Create(dir / "Msg/a.msg"), 0);
  EXPECT_EQ(FindFirst(dir / "msg/A.MSG", &e), 0);
  EXPECT_EQ(FindFirst(dir / "Msg/./A.MSG", &e), 0);
}

TEST_F(HostFiles, FindFirstReportsDirectoriesWithSizeZero) {
  test::MakeDirs(dir / "SUB.PRF");
  host::FoundEntry e;
  ASSERT_EQ(FindFirst(dir / "sub.prf", &e), 0);
  EXPECT_TRUE(e.is_directory);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(FindFirst(dir / "none.prf", &e), 2);
  EXPECT_EQ(FindFirst(dir / "nodir\\none.prf", &e), 2);
}

int g_stats = 0;
int CountingStat(const char* path, struct stat* st) {
  ++g_stats;
  return host::RealOsCalls().stat(path, st);
}
std::string ProfileName(int i) {
  std::string s = "U";  // built by appending: GCC 12 warns wrongly on "U" + string
  s += std::to_string(i);
  s += ".PRF";
  return s;
}
struct dirent* FailingReaddir(DIR*) {
  errno = EIO;
  return nullptr;
}

TEST_F(HostFiles, NamesAbsentInEveryCaseCostNoSystemCallOnceTheDirectoryIsIndexed) {
  for (int i = 0; i < 300; ++i) test::WriteFile(dir / ProfileName(i), "x");
  host::FoundEntry e;
  ASSERT_EQ(FindFirst(dir / "u7.prf", &e), 0);
  host::os.stat = CountingStat;
  g_stats = 0;
  for (int i = 1000; i < 1100; ++i) EXPECT_EQ(FindFirst(dir / ProfileName(i), &e), 2);
  EXPECT_LT(g_stats, 10);  // a rare false alarm of the filter costs a look-up
  EXPECT_EQ(FindFirst(dir / "U299.PRF", &e), 0);
}

// A folder's filter has 16 bits a key up to its bound: 512 KiB, or 2 bytes a
// name of the folder where that is more (a million names in one case must
// not be told apart by 4 bits a key, nor take more memory than their rule).
TEST(NameFilter, AFilterGrowsWithItsFolderToTwoBytesAName) {
  struct Case {
    uint64_t keys, names;
    size_t words;
  } cases[] = {
      {1000, 1000, 256},          {300000, 300000, 65536},    {600000, 600000, 131072},
      {1000000, 1000000, 131072}, {2000000, 1000000, 131072}, {4000000, 4000000, 524288},
      {1000000, 0, 65536},
  };
  for (const Case& c : cases) {
    const size_t words = host::FilterWords(c.keys, c.names);
    EXPECT_EQ(words, c.words) << c.keys << " keys, " << c.names << " names";
    EXPECT_LE(words * 8, std::max<uint64_t>(512 << 10, 2 * c.names));
  }
}

int g_opens = 0;
int CountingOpen(const char* path, int flags, mode_t mode) {
  ++g_opens;
  return host::RealOsCalls().open(path, flags, mode);
}

TEST_F(HostFiles, FilesARunCreatesInAnEmptyFolderCostOneOpenEachHoweverMany) {
  test::MakeDirs(dir / "msg");
  host::os.open = CountingOpen;
  host::os.stat = CountingStat;
  g_opens = 0;
  g_stats = 0;
  host::Folder folder;
  ASSERT_EQ(host::OpenFolder(dir / "msg", &folder), 0);
  for (int i = 0; i < 5000; ++i) {
    int fd = -1;
    uint64_t old_size = 0;
    std::string path;
    ASSERT_EQ(host::CreateInFolder(folder, ProfileName(i), &fd, &old_size, &path), 0);
    EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  }
  // One open each (and one for the folder, held for its lock); a false alarm of the filter
  // (a few in a hundred) costs an open and a look-up more.
  EXPECT_LE(g_opens, 5000 + 1 + 5000 / 10);
  EXPECT_LE(g_stats, 5000 / 10);
}

TEST_F(HostFiles, AListingThatFailsIsAFailureWhereOnlyTheListingCouldTell) {
  test::WriteFile(dir / "ABC.PRF", "x");
  host::os.readdir = FailingReaddir;
  host::FoundEntry e;
  EXPECT_EQ(FindFirst(dir / "ABC.PRF", &e), 0);
  EXPECT_EQ(FindFirst(dir / "abc.prf", &e), 0);  // its capitals: a direct look-up
  // A mixed-case name could exist: not taken for absent.
  EXPECT_EQ(FindFirst(dir / "abd.prf", &e), 161);
  int fd = -1;
  uint64_t old_size = 0;
  std::string path;
  EXPECT_EQ(host::CreateForWriting(dir / "Abd.prf", -1, &fd, &old_size, &path), 161);
}

// What a look-ahead thread is told is what the run would find, or "unsure";
// and the index it holds does not change under it when the run makes a name.
TEST_F(HostFiles, APeekAnswersAsTheRunsLookUpOrIsUnsure) {
  test::WriteFile(dir / "ABC.PRF", "abc");
  test::WriteFile(dir / "def.prf", "defde");
  test::WriteFile(dir / "Ghi.Prf", "ghighig");
  test::MakeDirs(dir / "DIR.PRF");
  ASSERT_EQ(symlink("ABC.PRF", (dir / "LNK.PRF").c_str()), 0);
  host::Folder folder;
  ASSERT_EQ(host::OpenFolder(dir.path, &folder), 0);
  std::shared_ptr<const host::CaseIndex> index = host::PinCaseIndex(folder.dir);
  ASSERT_TRUE(index && host::IndexListed(*index));
  struct Case {
    const char* name;
    host::Peek peek;
    uint32_t size;
  } cases[] = {
      {"ABC.PRF", host::Peek::kFound, 3}, {"abc.prf", host::Peek::kFound, 3},  {"DEF.PRF", host::Peek::kFound, 5},
      {"ghi.prf", host::Peek::kFound, 7}, {"DIR.PRF", host::Peek::kFound, 0},  {"NONE.PRF", host::Peek::kAbsent, 0},
      {"LNK.PRF", host::Peek::kUnsure, 0},
  };
  host::NameForms forms;
  for (const Case& c : cases) {
    uint32_t size = 99;
    EXPECT_EQ(host::PeekInFolder(folder, folder.dir.fd, *index, c.name, &size), c.peek) << c.name;
    host::FoundEntry e;
    const int err = host::FindInFolder(folder, c.name, &e);
    if (c.peek == host::Peek::kFound) {
      EXPECT_TRUE(err == 0 && e.size == c.size && size == c.size) << c.name;
    } else if (c.peek == host::Peek::kAbsent) {
      EXPECT_EQ(err, 2) << c.name;
    }
  }
  int fd = -1;
  uint64_t old_size = 0;
  std::string path;
  ASSERT_EQ(host::CreateInFolder(folder, "NEW.PRF", &fd, &old_size, &path), 0);
  EXPECT_EQ(host::CloseHandle(fd), host::kNoError);
  EXPECT_FALSE(host::SurelyAbsent(folder.dir, "NEW.PRF"));
  ASSERT_EQ(host::CandidateNamesIn(*index, "NEW.PRF", &forms), 0);
  EXPECT_EQ(forms.count, 0);  // the held index is the one listed
  host::CloseFolder(&folder);
}

}  // namespace
