// SPDX-License-Identifier: MIT
#include "host/dos_errors.h"

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Turns errno values into DOS error numbers and those numbers into message text, and keeps for
// each thread the reason of its latest failure. DosErrorFromErrno notes the reason through
// RefuseAs, which finds the system's description and hands it to Refuse, the one place that stores
// it. A success does not clear the reason, so LastFailureReason tells something only right after a
// call that failed, on the same thread.
struct ErrorEntry {
  DosError number;
  const char* text;
};

constexpr ErrorEntry kErrorTable[] = {
    {kInvalidFunction, "Invalid DOS function code"},
    {kFileNotFound, "File not found"},
    {kPathNotFound, "Path not found"},
    {kTooManyOpenFiles, "Too many open files"},
    {kAccessDenied, "File access denied"},
    {kInvalidHandle, "Invalid file handle"},
    {kNotEnoughMemory, "Not enough memory"},
    {kInvalidAccessCode, "Invalid file access code"},
    {kInvalidDrive, "Invalid drive number"},
    {kCannotRemoveDirectory, "Cannot remove current directory"},
    {kNotSameDevice, "Cannot rename across drives"},
    {kInvalidFileFormat, "Invalid file format"},
    {kDiskFull, "Disk full"},
    {kFileNotAssigned, "File not assigned"},
    {kFileNotOpen, "File not open"},
    {kNotOpenForInput, "File not open for input"},
    {kNotOpenForOutput, "File not open for output"},
    {kInvalidNumericFormat, "Invalid numeric format"},
    {kWriteProtected, "Disk is write-protected"},
    {kUnknownUnit, "Unknown unit"},
    {kDriveNotReady, "Drive not ready"},
    {kUnknownCommand, "Unknown command"},
    {kCrcError, "CRC error in data"},
    {kBadRequestLength, "Bad drive request structure length"},
    {kSeekError, "Disk seek error"},
    {kUnknownMedia, "Unknown media type"},
    {kSectorNotFound, "Sector not found"},
    {kOutOfPaper, "Printer out of paper"},
    {kWriteFault, "Device write fault"},
    {kReadFault, "Device read fault"},
    {kHardwareFailure, "Hardware failure"},
    {kDivisionByZero, "Division by zero"},
    {kRangeCheck, "Range check error"},
    {kStackOverflow, "Stack overflow error"},
    {kHeapOverflow, "Heap overflow error"},
    {kInvalidPointer, "Invalid pointer operation"},
    {kFloatOverflow, "Floating point overflow"},
    {kFloatUnderflow, "Floating point underflow"},
    {kInvalidFloat, "Invalid floating point operation"},
    {kNoOverlayManager, "Overlay manager not installed"},
    {kOverlayReadError, "Overlay file read error"},
    {kObjectNotInitialized, "Object not initialized"},
    {kAbstractCall, "Call to abstract method"},
    {kStreamRegistration, "Stream registration error"},
    {kIndexOutOfRange, "Collection index out of range"},
    {kCollectionOverflow, "Collection overflow error"},
};

}  // namespace

// The first row with the number wins, so a second row for the same number would never be reached.
// kNoError has no row.
std::string_view DosErrorText(uint8_t n) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.number == n) return e.text;
  return "Unknown error";
}

namespace {
// Per thread: nothing a helper thread does can change the reason the run reports.
thread_local const char* g_reason = "";
}  // namespace

std::string_view LastFailureReason() { return g_reason; }

// Keeps the pointer, not a copy: the text must outlive every later LastFailureReason on this
// thread, as a string literal does, and must not be null, since a string_view is built from it.
DosError Refuse(DosError error, const char* reason) {
  g_reason = reason;
  return error;
}

DosError RefuseAs(DosError error, int e) {
  // Gives a constant string, or null for an errno it does not know; strerror's text could be
  // overwritten by a later call while the pointer is still held.
  const char* text = strerrordesc_np(e);
  return Refuse(error, text != nullptr ? text : "");
}

DosError DosErrorFromErrno(int e, Direction direction) {
  if (e != 0) (void)RefuseAs(kNoError, e);  // only its reason noted: the number is this function's
  switch (e) {
    case 0: return kNoError;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    // On Linux EAGAIN is the same number, so a case of its own would not compile.
    case EWOULDBLOCK: return kAccessDenied;  // EWOULDBLOCK: locked by another run
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EINVAL: return kInvalidAccessCode;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EROFS: return kWriteProtected;
    case ENXIO:
    case ENODEV: return kDriveNotReady;
    case ESPIPE: return kSeekError;
    // Only here does the direction count: EIO gives kWriteFault when writing, kReadFault when
    // reading and kHardwareFailure otherwise, while ENOSPC is kDiskFull whatever the direction.
    default:
      if (direction == Direction::kWriting) return kWriteFault;
      if (direction == Direction::kReading) return kReadFault;
      return kHardwareFailure;
  }
}

}  // namespace host
