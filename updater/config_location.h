// Where the updater finds its configuration and keeps its change log.
#pragma once

#include <string>

// The directory of the running program, ending in "/" (empty if unknown).
std::string ProgramDirectory();
// The path of the configuration the run reads: `given` (from --config) when
// not empty, else uprank.cfg beside the program.
std::string ConfigPath(const std::string& given);
// The change log is kept beside the configuration that was read.
std::string ChangeLogPathBeside(const std::string& config_path);
