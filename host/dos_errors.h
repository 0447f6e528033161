// SPDX-License-Identifier: MIT
// The DOS error numbers the programs report, their messages, and the host's
// errno values mapped onto them.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// Every number of the message table. 1-17 are the old system's own codes,
// 100-106 the file layer's, 150-162 device faults, 200-214 run-time faults.
// How the host's functions answer (kNoError or why not): a result left
// unused does not compile; a caller that may drop one says so, (void), and why.
enum [[nodiscard]] DosError : int {
  kNoError = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kCannotRemoveDirectory = 16,
  kNotSameDevice = 17,
  kInvalidFileFormat = 100,  // a read past the last whole record
  kDiskFull = 101,           // a short write
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kNotOpenForInput = 104,
  kNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
  kWriteProtected = 150,
  kUnknownUnit = 151,
  kDriveNotReady = 152,
  kUnknownCommand = 153,
  kCrcError = 154,
  kBadRequestLength = 155,
  kSeekError = 156,
  kUnknownMedia = 157,
  kSectorNotFound = 158,
  kOutOfPaper = 159,
  kWriteFault = 160,
  kReadFault = 161,
  kHardwareFailure = 162,
  kDivisionByZero = 200,
  kRangeCheck = 201,
  kStackOverflow = 202,
  kHeapOverflow = 203,
  kInvalidPointer = 204,
  kFloatOverflow = 205,
  kFloatUnderflow = 206,
  kInvalidFloat = 207,
  kNoOverlayManager = 208,
  kOverlayReadError = 209,
  kObjectNotInitialized = 210,
  kAbstractCall = 211,
  kStreamRegistration = 212,
  kIndexOutOfRange = 213,
  kCollectionOverflow = 214,
};

// The table's message for `n`, "Unknown error" for a number it lacks.
std::string_view DosErrorText(uint8_t n);

enum class Direction { kOther, kReading, kWriting };

// The DOS error number for errno `e`; an I/O error counts as a read or write
// fault by `direction`. Notes the host's text for `e` as the failure's reason.
DosError DosErrorFromErrno(int e, Direction direction = Direction::kOther);

// Why the host layer's last failure happened, in plain English: the host's
// own text for the errno (as in the C locale: "Permission denied") or the
// program's for its refusals ("a symbolic link"). Valid until the next
// failure; read it right after the failing call.
std::string_view LastFailureReason();
// Notes `reason` (a text that lives for the whole run) and returns `error`.
DosError Refuse(DosError error, const char* reason);
// Refuse with the host's text for errno `e`.
DosError RefuseAs(DosError error, int e);

}  // namespace host
