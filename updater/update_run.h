// SPDX-License-Identifier: MIT
// The updater's run from its entry to its exit status. Never returns: every
// end goes through the termination handlers.
#pragma once

#include <string>

#include "common/error_report.h"

struct UpdateOptions {
  std::string config_path;  // empty: uprank.cfg beside the program
  bool dry_run = false;     // read everything, print the report, write no file
  bool no_lock = false;     // go on where the file system has no locks
  bool install = false;     // put the copy in place of the user file after a complete run
  bool check = false;       // --check: the configuration looked at, nothing run
  bool summary = false;     // the counts on standard error after the report
  bool rollback = false;    // --rollback: user.bak back as the user file
  unsigned backups = 1;     // --install keeps this many backups
  bool json = false;        // --json: the summary as one JSON object at the end
  bool changed_only = false;  // report only the users whose flags change
  std::string explain;      // --explain ID: a dry run that explains that user
  bool verbose = false;     // say what --install put in place
  bool strict = false;      // --check: warnings count as errors
  std::string user;         // --user NAME: the account a run of root's becomes
  std::string log_path;     // --log FILE: the change log (empty: beside the configuration)
  std::string report_path;  // --report FILE: the report there, not on standard output
  bool report_utf8 = false; // --utf8 with --report
  unsigned wait_seconds = 0;  // --wait SECONDS: how long the board's lock is waited for
  StreamOptions streams;
};

[[noreturn]] void RunUpdater(const UpdateOptions& options = {});
