#include "updater/config_location.h"

#include "host/dos_path.h"
#include "host/process.h"
#include "updater/settings.h"

std::string ProgramDirectory() { return host::SplitHostPath(host::ProgramPath()).dir; }

std::string ConfigPath(const std::string& given) {
  return given.empty() ? ProgramDirectory() + kConfigFileName : given;
}

std::string ChangeLogPathBeside(const std::string& config_path) {
  return host::SplitHostPath(config_path).dir + kChangeLogName;
}
