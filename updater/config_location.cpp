// SPDX-License-Identifier: MIT
#include "updater/config_location.h"

#include <filesystem>

#include "host/dos_path.h"
#include "host/process.h"
#include "updater/settings.h"

std::string ProgramDirectory() { return host::SplitHostPath(host::ProgramPath()).dir; }

std::string ConfigBesideProgram() { return ProgramDirectory() + kConfigFileName; }

std::string SystemConfig() {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return std::string();
  std::filesystem::path p = (std::filesystem::path(dir) / UPRANK_SYSCONF_FROM_BIN / kConfigFileName).lexically_normal();
  // The /usr prefix keeps its configuration in /etc, as GNU's install
  // directories have it, wherever the prefix was given.
  if (p.parent_path() == "/usr/etc") p = std::filesystem::path("/etc") / kConfigFileName;
  return p.string();
}

std::string ChangeLogPathBeside(const std::string& config_path) {
  return host::SplitHostPath(config_path).dir + kChangeLogName;
}
