// SPDX-License-Identifier: MIT
// The pending I/O error: a failing file operation records its number (and
// the file's host path, for the message) here instead of stopping; the caller
// takes it with xCheckIO (error_report.h) right afterwards. Depends on nothing.
#pragma once

#include <string>
#include <string_view>

// Records `error` unless one is already pending (the first failure is kept);
// kNoError records nothing, so a call's result can be passed as it is. `path`
// names the file the failing operation concerned (empty: none), `reason` says
// why in plain English (empty: nothing to add to the message).
void SetIOError(int error, std::string_view path = {}, std::string_view reason = {});
// True while an error is pending: file operations then do nothing.
inline int g_io_error_pending = 0;
inline bool IOErrorPending() { return g_io_error_pending != 0; }
// The host path of the pending error's file (empty: none).
const std::string& PendingErrorPath();
const std::string& PendingErrorReason();
// Takes the pending error (kNoError if none) and clears it.
int IOResult();
