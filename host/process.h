// The running program: its own path, the clock, and termination through a
// chain of exit handlers that runs at every stop, signals included.
#pragma once

#include <string>

namespace host {

// The executable's full path as the host reports it (/proc/self/exe).
std::string ProgramPath();

struct DateTime {
  int year, month, day, hour, minute, second;
};
// The host's local date and time.
DateTime Now();

// The chain of termination handlers: `exit_proc` is the current head. A
// handler reinstalls the one it saved when installed, does its work and
// returns; termination keeps calling the head until none is left.
using ExitProc = void (*)();
extern ExitProc exit_proc;

struct Termination {
  int exit_code = 0;
  bool by_fault = false;        // a run-time fault, reported by the error hook
  bool by_signal = false;       // an interruption: handlers must stay signal-safe
};
extern Termination termination;

// Run after the handlers at every stop but an interruption, in the order
// added: they write out what waits in buffers (output records, the standard
// streams).
using FlushProc = void (*)();
void AddFinalFlush(FlushProc flush);

// Normal stop with `status`: runs the handlers, writes out the streams, exits.
[[noreturn]] void Terminate(int status);
// Stop by a run-time fault with table number `status`.
[[noreturn]] void RunError(int status);

// SIGINT, SIGTERM and SIGHUP end the program through the handlers with
// 128 + the signal's number; running out of memory ends it with 203.
void InstallTerminationHandlers();

}  // namespace host
