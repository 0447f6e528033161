// SPDX-License-Identifier: MIT
// Where the updater finds its configuration and keeps its change log.
#pragma once

#include <string>

// The directory of the running program, ending in "/" (empty if unknown).
std::string ProgramDirectory();
// Where a run looks for its configuration when no --config names one: beside
// the program, then in the installation's configuration folder
// (SYSCONFDIR, e.g. /usr/local/etc, or /etc for a /usr prefix).
std::string ConfigBesideProgram();
std::string SystemConfig();
// The change log is kept beside the configuration that was read.
std::string ChangeLogPathBeside(const std::string& config_path);
