// The existence test, the inputs of a run, and the text routines both
// programs share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/record_file.h"

// True when `name` is not empty and opens as a file for reading (a directory,
// FIFO or socket does not). Touches no pending error.
bool FileExists(std::string_view name);

// Opens an input of records; one that cannot be opened stops the program
// with "not found." (status 2). Then protects it (see ProtectInput).
void OpenInputRecords(RecordFile& f, std::string_view dos_path, size_t record_size);
// No output of the run is ever written over the open input `info`; an input
// that is standard output or error stops the program with 5, nothing written
// to it.
void ProtectInput(const host::FileInfo& info, const std::string& host_path);
// The same for an input the run does not open, found by its path.
void ProtectInputPath(std::string_view dos_path);

// The permission bits of a copy of files with `source_bits`: never more
// readable than they, never unwritable by its owner, no execute or set-id bits.
unsigned CopyMode(unsigned source_bits);

std::string UpperCase(std::string_view s);
// YYYY/MM/DD HH:MM:SS from the host clock.
std::string DateTimeStamp();
// The directory of the running program, ending in "/" (empty if unknown).
std::string ProgramDirectory();
// The directory part of `path`, up to and with its last "/" (empty if none).
std::string DirectoryOf(std::string_view path);
