// The host's errno values mapped onto the DOS error numbers the programs report.
#pragma once

namespace host {

enum class Direction { kOther, kReading, kWriting };

// The DOS error number for errno `e`; an I/O error counts as a read or write
// fault by `direction`.
int DosErrorFromErrno(int e, Direction direction = Direction::kOther);

}  // namespace host
