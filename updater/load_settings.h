// SPDX-License-Identifier: MIT
// Reads the configuration file into the settings.
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"
#include "updater/settings.h"

// Reads the configuration at `path`. Stops the program when it is missing
// (BEL, `shown_name`, " not found.", kFileNotFound), holds a bad number
// (kInvalidNumericFormat) or
// cannot be read.
void LoadSettings(Settings& s, const std::string& path, std::string_view shown_name,
                  host::PathStyle style = host::kHostFolder);

// The key-by-key reading of an open configuration file; leaves a pending
// error for a bad number and stops reading there.
void ReadSettings(TextFile& f, Settings& s);

// After the file is read: the user and person file paths from #UDDIR.
void SetDataFilePaths(Settings& s);
