// SPDX-License-Identifier: MIT
// Reads the configuration file into the settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text_file.h"
#include "updater/settings.h"

// Reads the configuration at `path`. Stops the program when it is missing
// (BEL, `shown_name`, " not found.", kFileNotFound), holds a bad number
// (kInvalidNumericFormat) or
// cannot be read.
void xLoadSettings(Settings& s, const std::string& path, std::string_view shown_name,
                  host::PathStyle style = host::kHostFolder);

// The key-by-key reading of an open configuration file; leaves a pending
// error for a bad number and stops reading there.
void ReadSettings(TextFile& f, Settings& s);

// The keys as the reader knows them, for the configuration check.
enum class KeyKind { kText, kSwitch, kUnsigned8, kUnsigned16, kSigned16, kSigned32 };
struct KeyInfo {
  std::string_view name;  // "#ACCWEIT"
  KeyKind kind;
};
std::vector<KeyInfo> ConfigurationKeys();
// The longest key line the reader compares (a longer one is cut first).
constexpr size_t kKeyLineLength = 80;

// After the file is read: the user and person file paths from #UDDIR.
void SetDataFilePaths(Settings& s);
