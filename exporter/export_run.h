// SPDX-License-Identifier: MIT
// The exporter's run: "user.dat" and "person.dat" into "userlist.csv".
// Never returns.
#pragma once

#include <string>

#include "common/error_report.h"

struct ExportOptions {
  std::string directory;  // where the database is read (empty: the current folder)
  std::string output;     // the CSV (empty: userlist.csv there; "-": standard output)
  bool utf8 = false;      // texts converted from Shift-JIS to UTF-8
  bool bom = false;       // a byte order mark first (UTF-8)
  std::string user;       // --user NAME: the account a run of root's becomes
  StreamOptions streams;
};

[[noreturn]] void xRunExporter(const ExportOptions& options = {});
