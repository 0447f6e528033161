// The host layer's files: letter case, refusals before truncation, modes,
// find-first, and record files streamed through their buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "common/io_error.h"
#include "common/record_file.h"
#include "host/dos_path.h"
#include "host/files.h"
#include "host/os_calls.h"
#include "tests/test_support.h"

namespace {

using test::TempDir;

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ForgetDirectories();
    host::ForgetProtectedFiles();
    IOResult();
  }
  void TearDown() override { host::os = host::RealOsCalls(); }
  TempDir dir;
};

int OpenAndClose(const std::string& path) {
  int fd = -1;
  int err = host::OpenForReading(path, &fd);
  if (err == 0) host::CloseHandle(fd);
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
  ASSERT_TRUE(host::FindFirst(dir / "a.msg", &e));
  EXPECT_EQ(e.size, 1u);  // exact
  ASSERT_TRUE(host::FindFirst(dir / "A.MSG", &e));
  EXPECT_EQ(e.size, 2u);  // "A.msg" sorts first of the variants
  int fd = -1;
  ASSERT_EQ(host::CreateForWriting(dir / "A.Msg", -1, &fd), 0);
  host::CloseHandle(fd);
  EXPECT_EQ(test::ReadFile(dir / "A.msg"), "");  // the variant was truncated, not doubled
  EXPECT_FALSE(test::Exists(dir / "A.Msg"));
}

TEST_F(HostFiles, CreateRefusesReadOnlyAndProtectedFilesBeforeTruncating) {
  test::WriteFile(dir / "ro.dat", "keep", 0444);
  test::WriteFile(dir / "user.dat", "data");
  link((dir / "user.dat").c_str(), (dir / "alias.dat").c_str());
  host::ProtectFromOverwrite(dir / "user.dat");
  int fd = -1;
  EXPECT_EQ(host::CreateForWriting(dir / "ro.dat", -1, &fd), 5);
  EXPECT_EQ(host::CreateForWriting(dir / "alias.dat", -1, &fd), 5);
  EXPECT_EQ(host::OpenForAppending(dir / "alias.dat", &fd), 5);
  EXPECT_EQ(test::ReadFile(dir / "ro.dat"), "keep");
  EXPECT_EQ(test::ReadFile(dir / "user.dat"), "data");
  EXPECT_EQ(host::CreateForWriting(dir / "missing\\x.dat", -1, &fd), 3);
  // A NUL byte would cut the name short and name the user file itself.
  EXPECT_EQ(host::CreateForWriting(dir / std::string("user.dat\0.new", 12), -1, &fd), 3);
  EXPECT_EQ(OpenAndClose(dir / std::string("user.dat\0x", 10)), 3);
}

TEST_F(HostFiles, CreateSetsTheGivenModeWhateverTheUmask) {
  mode_t old = umask(0);
  int fd = -1;
  ASSERT_EQ(host::CreateForWriting(dir / "new.dat", 0640, &fd), 0);
  host::CloseHandle(fd);
  test::WriteFile(dir / "old.dat", "x", 0666);
  ASSERT_EQ(host::CreateForWriting(dir / "old.dat", 0600, &fd), 0);
  host::CloseHandle(fd);
  umask(old);
  EXPECT_EQ(test::ModeOf(dir / "new.dat"), 0640u);
  EXPECT_EQ(test::ModeOf(dir / "old.dat"), 0600u);
  ASSERT_EQ(host::CreateForWriting("/dev/null", 0600, &fd), 0);  // a device keeps its mode
  host::CloseHandle(fd);
  EXPECT_EQ(test::ModeOf("/dev/null"), 0666u);
}

TEST_F(HostFiles, FindFirstReportsDirectoriesWithSizeZero) {
  test::MakeDirs(dir / "SUB.PRF");
  host::FoundEntry e;
  ASSERT_TRUE(host::FindFirst(dir / "sub.prf", &e));
  EXPECT_TRUE(e.is_directory);
  EXPECT_EQ(e.size, 0u);
  EXPECT_FALSE(host::FindFirst(dir / "none.prf", &e));
  EXPECT_FALSE(host::FindFirst(dir / "nodir\\none.prf", &e));
}

// Counts the calls of one kind that reach the system.
int g_seeks = 0;
off_t CountingSeek(int fd, off_t off, int whence) {
  ++g_seeks;
  return host::RealOsCalls().lseek(fd, off, whence);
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
  ASSERT_TRUE(host::FindFirst(dir / "u7.prf", &e));
  host::os.stat = CountingStat;
  g_stats = 0;
  for (int i = 1000; i < 1100; ++i) EXPECT_FALSE(host::FindFirst(dir / ProfileName(i), &e));
  EXPECT_LT(g_stats, 10);  // a rare false alarm of the filter costs a look-up
  EXPECT_TRUE(host::FindFirst(dir / "U299.PRF", &e));
}

TEST_F(HostFiles, AListingThatFailsRulesNothingOut) {
  test::WriteFile(dir / "ABC.PRF", "x");
  host::os.readdir = FailingReaddir;
  host::FoundEntry e;
  EXPECT_TRUE(host::FindFirst(dir / "ABC.PRF", &e));
  EXPECT_TRUE(host::FindFirst(dir / "abc.prf", &e));
  EXPECT_FALSE(host::FindFirst(dir / "abd.prf", &e));
}

TEST_F(HostFiles, RecordCountsAndReadsPastTheEnd) {
  struct Case {
    size_t bytes;
    uint64_t count;
  } cases[] = {{0, 0}, {97, 0}, {98, 1}, {99, 1}, {98 * 3 + 5, 3}};
  for (const Case& c : cases) {
    test::WriteFile(dir / "u.dat", std::string(c.bytes, 'x'));
    RecordFile f;
    OpenRecordsForReading(f, dir / "u.dat", 98);
    ASSERT_EQ(IOResult(), 0);
    EXPECT_EQ(f.count, c.count) << c.bytes;
    uint8_t rec[98];
    for (uint64_t i = 0; i < c.count; ++i) ReadRecord(f, rec);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_TRUE(RecordsAtEnd(f));
    ReadRecord(f, rec);
    EXPECT_EQ(IOResult(), 100) << c.bytes;
    CloseRecords(f);
    IOResult();
  }
}

TEST_F(HostFiles, SeekingToTheNextRecordCostsNoSystemCall) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += std::string(186, static_cast<char>(i % 250));
  test::WriteFile(dir / "p.dat", bytes);
  host::os.lseek = CountingSeek;
  g_seeks = 0;
  RecordFile f;
  OpenRecordsForReading(f, dir / "p.dat", 186);
  uint8_t rec[186];
  for (uint64_t i = 0; i < 5000; ++i) {
    SeekRecord(f, i);
    ReadRecord(f, rec);
    ASSERT_EQ(rec[0], static_cast<uint8_t>(i % 250));
  }
  EXPECT_EQ(g_seeks, 0);
  SeekRecord(f, 7);  // a jump back outside the buffer does seek
  ReadRecord(f, rec);
  EXPECT_EQ(rec[0], 7);
  EXPECT_EQ(g_seeks, 1);
  EXPECT_EQ(IOResult(), 0);
  CloseRecords(f);
}

TEST_F(HostFiles, AFailedOperationLeavesItsNumberAndLaterOnesDoNothing) {
  test::WriteFile(dir / "u.dat", std::string(98 * 2, 'x'));
  RecordFile in, out;
  OpenRecordsForReading(in, dir / "u.dat", 98);
  CreateRecords(out, "/dev/full", 98);
  ASSERT_EQ(IOResult(), 0);
  uint8_t rec[98];
  ReadRecord(in, rec);
  WriteRecord(out, rec);
  CloseRecords(out);  // the buffer goes out here and meets a full disk
  EXPECT_EQ(IOResult(), 101);
  ReadRecord(in, rec);
  EXPECT_EQ(in.position, 2u);
  SetIOError(5);
  ReadRecord(in, rec);  // nothing happens while an error is pending
  EXPECT_EQ(in.position, 2u);
  EXPECT_EQ(IOResult(), 5);
  EXPECT_EQ(IOResult(), 0);
  CloseRecords(in);
}

}  // namespace
