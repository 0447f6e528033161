// SPDX-License-Identifier: MIT
// The change log "uprank.log" beside the configuration: a dated heading per
// run, then the report line of every user whose flag word changed.
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"

// YYYY/MM/DD HH:MM:SS from the host clock, for the heading.
std::string DateTimeStamp();

// Whether the log is there to be appended to.
bool ChangeLogExists(const std::string& path);
// Stops (kAccessDenied) where `account`, whose identity the run has taken,
// may not write the log at `path` nor make it there (a log beside a
// configuration in root's folder, say): the naming line says how to name one.
void xRefuseLogOutOfReach(const std::string& path, const std::string& account);
// Opens the log for appending when it `exists` (ChangeLogExists), or creates
// it (locked, so a log another run holds stops this one before it changes
// anything); `info` then tells its identity and size. Stops the program on
// failure, as do the others.
// A new log gets `mode`.
void xOpenChangeLog(TextFile& log, const std::string& path, bool exists, int mode = -1);
// The mode of a new log beside a user file of `user_mode`: no more readable
// than the user file (a private board's log is not every account's to read),
// nor than the umask allows, and always the owner's to write.
int NewLogMode(unsigned user_mode);
// What a dry run asks of the log: xOpenChangeLog's checks, nothing changed; an
// existing log is then protected as the run's open would protect it.
void xProbeChangeLog(const std::string& path);
// The heading of a run's block, for the run's `stamp` (DateTimeStamp).
std::string LogHeading(std::string_view stamp);
// Writes the heading of `stamp`.
void xStartChangeLog(TextFile& log, std::string_view stamp);
// Whether the log's bytes from `from` to its end are one block of the
// heading of `stamp` and nothing else (no other run's heading): only then is
// an interrupted run's block cut. Otherwise `*why` says what is there.
bool OnlyTheBlockOf(const TextFile& log, uint64_t from, std::string_view stamp, std::string* why);
// Whether the log's bytes from `from` to its end begin with a NUL byte and
// hold no heading: a block whose start never reached the disk (a file's size
// can, and its data not, which then reads as NUL bytes), however much of the
// rest did.
bool LostBlockFrom(const TextFile& log, uint64_t from);
// No check follows: a failure surfaces at the run's next check.
void LogChange(TextFile& log, std::string_view report_line);
// Flushes the log to stable storage and closes it.
void xCloseChangeLog(TextFile& log);
