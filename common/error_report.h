// The error stream and the error messages both programs report with.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text_file.h"

// The error stream (handle 2), and standard output (handle 1).
TextFile& ErrOut();
TextFile& StdOut();

// Sets up both streams: on a console every write goes out at once; otherwise
// standard output is buffered widely and the error stream by 128 bytes. Both
// are written out at every termination.
void InitErrorStream();

// Writes to the error stream, writing out standard output first so that the
// two keep their order. A failure ends the program with its number.
void WriteErrOut(std::string_view bytes);

std::string_view ErrorText(uint8_t n);
// CR LF, the message for `n`, CR LF.
void ReportError(uint8_t n);
// Termination handler: reports the exit status of a run-time fault.
void ErrorHook();
void InstallErrorHook();
