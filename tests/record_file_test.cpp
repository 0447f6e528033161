// SPDX-License-Identifier: MIT
// Record files streamed through their buffers: counts, reads past the end,
// seeks inside the buffer, and the pending error.
#include <gtest/gtest.h>

#include <vector>

#include "common/pending_error.h"
#include "common/record_file.h"
#include "host/dos_path.h"
#include "host/files.h"
#include "host/os_calls.h"
#include "tests/test_support.h"

namespace {

class RecordFiles : public test::HostTest {};

// Counts the calls of one kind that reach the system.
int g_seeks = 0;
off_t CountingSeek(int fd, off_t off, int whence) {
  ++g_seeks;
  return host::RealOsCalls().lseek(fd, off, whence);
}


TEST_F(RecordFiles, RecordCountsAndReadsPastTheEnd) {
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

TEST_F(RecordFiles, SeekingToTheNextRecordCostsNoSystemCall) {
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

TEST_F(RecordFiles, AFailedOperationLeavesItsNumberAndLaterOnesDoNothing) {
  test::WriteFile(dir / "u.dat", std::string(98 * 2, 'x'));
  RecordFile in, out;
  OpenRecordsForReading(in, dir / "u.dat", 98);
  host::WholeOutput whole;
  CreateRecords(out, "/dev/full", 98, 0600, &whole);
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

// Reads of at most 1000 bytes, never a whole number of records.
ssize_t ShortRead(int fd, void* buf, size_t n) { return host::RealOsCalls().read(fd, buf, n < 1000 ? n : 1000); }

// The records asked for, through short reads, seeks outside the buffer and
// the end of a file that stops inside a record.
TEST_F(RecordFiles, ShortReadsAndSeeksGiveTheRecordsAskedFor) {
  std::string bytes;
  for (int i = 0; i < 8000; ++i) {
    std::string record(186, static_cast<char>(i % 251));
    record[1] = static_cast<char>(i / 251);
    bytes += record;
  }
  test::WriteFile(dir / "p.dat", bytes + "tail");
  for (bool short_reads : {false, true}) {
    host::os.read = short_reads ? ShortRead : host::RealOsCalls().read;
    RecordFile f;
    OpenRecordsForReading(f, dir / "p.dat", 186);
    ASSERT_EQ(f.count, 8000u);
    uint8_t rec[186];
    // In order, then back to the start (outside the buffer), then a few
    // forward jumps, then on to the end.
    std::vector<uint64_t> order;
    for (uint64_t i = 0; i < 3000; ++i) order.push_back(i);
    for (uint64_t i : {0, 1, 2, 5000, 5001, 100}) order.push_back(i);
    for (uint64_t i = 101; i < 8000; ++i) order.push_back(i);
    for (uint64_t i : order) {
      SeekRecord(f, i);
      ReadRecord(f, rec);
      ASSERT_EQ(IOResult(), 0) << i;
      ASSERT_TRUE(rec[0] == static_cast<uint8_t>(i % 251) && rec[1] == static_cast<uint8_t>(i / 251)) << i;
    }
    ReadRecord(f, rec);  // the four bytes after the last record
    EXPECT_EQ(IOResult(), 100);
    CloseRecords(f);
    IOResult();
  }
}

}  // namespace
