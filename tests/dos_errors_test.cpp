// SPDX-License-Identifier: MIT
// The message table and the host's errno values mapped onto it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/error_report.h"
#include "host/dos_errors.h"

namespace {

// Numbers from both ends of the table and from between them, so that a shifted or missing entry
// shows up as the wrong text.
TEST(DosErrors, ErrorTextLooksUpTheTable) {
  EXPECT_EQ(ErrorText(2), "File not found");
  EXPECT_EQ(ErrorText(100), "Invalid file format");
  EXPECT_EQ(ErrorText(101), "Disk full");
  EXPECT_EQ(ErrorText(106), "Invalid numeric format");
  EXPECT_EQ(ErrorText(214), "Collection overflow error");
  // Numbers without an entry, including the smallest and the largest a uint8_t can hold, must give
  // the general text and not a neighbour's.
  for (uint8_t n : {0, 7, 255}) EXPECT_EQ(ErrorText(n), "Unknown error");
}

// The direction decides where one errno has several meanings: EIO is a read fault when reading, a
// write fault when writing and a hardware failure otherwise. Several errno values may also share a
// number, as ENOSPC, EDQUOT and EFBIG do for a full disk. Zero, no error at all, must stay
// kNoError.
TEST(DosErrors, ErrnoValuesMapOntoTheTableByDirection) {
  using host::Direction;
  struct Case {
    int e;
    Direction direction;
    int number;
  } cases[] = {
      {0, Direction::kOther, host::kNoError},
      {ENOENT, Direction::kOther, host::kFileNotFound},
      {ENOTDIR, Direction::kOther, host::kPathNotFound},
      {ENAMETOOLONG, Direction::kOther, host::kPathNotFound},
      {ELOOP, Direction::kOther, host::kPathNotFound},
      {EMFILE, Direction::kOther, host::kTooManyOpenFiles},
      {ENFILE, Direction::kOther, host::kTooManyOpenFiles},
      {EACCES, Direction::kOther, host::kAccessDenied},
      {EPERM, Direction::kOther, host::kAccessDenied},
      {EISDIR, Direction::kOther, host::kAccessDenied},
      {EEXIST, Direction::kOther, host::kAccessDenied},
      {EWOULDBLOCK, Direction::kOther, host::kAccessDenied},  // locked by another run
      {EBADF, Direction::kOther, host::kInvalidHandle},
      {ENOMEM, Direction::kOther, host::kNotEnoughMemory},
      {EINVAL, Direction::kOther, host::kInvalidAccessCode},
      {ENOSPC, Direction::kWriting, host::kDiskFull},
      {EDQUOT, Direction::kWriting, host::kDiskFull},
      {EFBIG, Direction::kWriting, host::kDiskFull},
      {EROFS, Direction::kWriting, host::kWriteProtected},
      {ENXIO, Direction::kOther, host::kDriveNotReady},
      {ESPIPE, Direction::kOther, host::kSeekError},
      {EIO, Direction::kReading, host::kReadFault},
      {EIO, Direction::kWriting, host::kWriteFault},
      {EIO, Direction::kOther, host::kHardwareFailure},
  };
  // A failing row is named by its errno text and its direction, since EIO alone would fit three
  // rows.
  for (const Case& c : cases)
    EXPECT_EQ(host::DosErrorFromErrno(c.e, c.direction), c.number) << strerror(c.e) << " " << int(c.direction);
}

}  // namespace
