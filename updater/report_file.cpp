// SPDX-License-Identifier: MIT
#include "updater/report_file.h"

#include "common/error_report.h"
#include "host/dos_errors.h"
#include "host/files.h"

void SendReportTo(const std::string& path, bool utf8) {
  int fd = -1;
  uint64_t old_size = 0;
  std::string shown;
  const int err = host::CreateForWriting(path, -1, &fd, &old_size, &shown, host::kHostPath);
  CheckResult(err, shown);
  // Emptied at once, as the shell's '>' does: a night that fails leaves what
  // it reported, never the night before's tail.
  CheckResult(host::TruncateHandle(fd, 0), shown);
  host::FileInfo info;
  CheckResult(host::HandleInfo(fd, &info), shown);
  host::Protect(info, "the same file as the report");
  SendStandardOutputTo(fd, shown, utf8);
}
