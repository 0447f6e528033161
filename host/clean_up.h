// SPDX-License-Identifier: MIT
// What to undo at an ending, in one list, as a lock file or a temporary file
// keeps its own: each room adds its step when it has something to undo, and
// the ending (a stop, a fault, a signal) walks the list once, whichever thread
// starts it.
#pragma once

namespace host {

using CleanUpStep = void (*)();

// A step run at every ending, signals included, so signal-safe: the steps run
// latest added first (what was done last is undone first). Adding one already
// in the list changes nothing.
void AddUndo(CleanUpStep step);
// A step run at an ending that is not a signal's, after every undo, in the
// order added: what waits in buffers goes out (output records, the standard
// streams).
void AddFinalFlush(CleanUpStep step);

// The first thread to call it takes the ending, and returns (as it does again
// for that thread); any other thread waits, never to return, for the ending
// to end the process. Called before anything of the ending is changed (its
// status), so that a second ending changes nothing.
void TakeTheEnding();
// The ending's walk, by the thread that took the ending: a second call (a
// step that meets a failure and stops the run) goes on with the steps not
// yet run. Flushes only with `flush`.
void RunCleanUp(bool flush);

}  // namespace host
