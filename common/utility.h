// Stopping with a message, the existence test, the check after every file
// operation, and the text routines both programs share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes `message` (at most 255 bytes) and CR LF to the error stream and
// stops with `status`.
[[noreturn]] void ErrorHalt(std::string_view message, int status);

// True when `name` is not empty and opens as a file for reading; leaves no
// error pending.
bool FileExists(std::string_view name);

// Stops the program when a file operation left an error: BEL, the message,
// and the error's number as the exit status.
void CheckIO();

// Makes sure no output of the run is ever written over the input file at
// `path`; stops the program when the file cannot be identified.
void ProtectInput(std::string_view path);

std::string UpperCase(std::string_view s);
// Spaces added up to `n` bytes, or cut to the first `n` bytes.
std::string PadRight(std::string_view s, uint8_t n);
// YYYY/MM/DD HH:MM:SS from the host clock.
std::string DateTimeStamp();
// The directory of the running program, ending in "/" (empty if unknown).
std::string ProgramDirectory();
