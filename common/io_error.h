// The pending I/O error: a failing file operation records its number (and
// the file's host path, for the message) here instead of stopping; the caller
// takes it with CheckIO right afterwards.
#pragma once

#include <string>
#include <string_view>

// Records `error` unless one is already pending (the first failure is kept);
// 0 records nothing, so a call's result can be passed as it is. `path` names
// the file the failing operation concerned (empty: none).
void SetIOError(int error, std::string_view path = {});
// True while an error is pending: file operations then do nothing.
inline int g_io_error_pending = 0;
inline bool IOErrorPending() { return g_io_error_pending != 0; }
// Takes the pending error (0 if none) and clears it.
int IOResult();

// Stops the program when a file operation left an error: BEL, CR LF, the
// message, CR LF, then the file's path on a line of its own (two spaces in
// front) when the operation concerned a file; the error's number is the exit
// status.
void CheckIO();
// SetIOError(error, path), then CheckIO.
void CheckResult(int error, std::string_view path = {});
