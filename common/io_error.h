// The pending I/O error: a failing file operation records its number here
// instead of stopping; the caller takes it with CheckIO right afterwards.
#pragma once

// Records `error` unless one is already pending (the first failure is kept);
// 0 records nothing, so a call's result can be passed as it is.
void SetIOError(int error);
// True while an error is pending: file operations then do nothing.
bool IOErrorPending();
// Takes the pending error (0 if none) and clears it.
int IOResult();
