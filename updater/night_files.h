// SPDX-License-Identifier: MIT
// The files and folders a night uses, as root's run judges them before it
// takes an account's identity: the configuration as read, the data folder,
// the copy's, the notice and profile folders, and the change log's. One list
// for the run and for --check, so that both judge alike.
#pragma once

#include <string>

#include "common/board_owner.h"
#include "updater/settings.h"

// Judges them all into `c` (nothing when the run is not root's). `logs`:
// the run writes the change log; `report_path`: --report's file, if any.
void JudgeNightFiles(RunControls& c, const Settings& s, const std::string& config_path, host::PathStyle config_style,
                     const std::string& log_path, bool logs, const std::string& report_path = {});
