// SPDX-License-Identifier: MIT
// The name of --install's backup of the user file.
#pragma once

#include <string>
#include <string_view>

// The backup's name beside the user file `name`: its ".dat" becomes ".bak" in
// the same letter case (USER.DAT -> USER.BAK).
std::string BackupName(std::string_view name);
