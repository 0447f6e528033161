// SPDX-License-Identifier: MIT
#include "updater/night_files.h"

void JudgeNightFiles(RunControls& c, const Settings& s, const std::string& config_path, host::PathStyle config_style,
                     const std::string& log_path, bool logs, const std::string& report_path) {
  // The configuration is judged with the device and inode kept in the settings, not by its path
  // alone.
  JudgeFileRead(c, config_path, config_style, s.config_dev, s.config_ino);
  JudgeFolderOf(c, s.UDDIR, host::kDosPath);
  JudgeFolderOf(c, s.UDOUTPUT, host::kDosPath);
  if (s.IDMSG) JudgeFolderOf(c, s.IDMSGDIR, host::kDosPath);
  // PROFFLG 14 still has its folder judged, 15 does not.
  if (s.PROFFLG < 15) JudgeFolderOf(c, s.PROFDIR, host::kDosPath);
  if (logs) JudgeFolderOf(c, log_path, host::kHostFolder);
  if (!report_path.empty()) JudgeFolderOf(c, report_path, host::kHostPath);
}
