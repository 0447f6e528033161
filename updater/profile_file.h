// SPDX-License-Identifier: MIT
// The user's profile file #PROFDIR + ID + ".PRF", looked at for its size.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/files.h"
#include "updater/settings.h"

// The profile rule's probe on the disk: found whatever the letter case of
// its name; an ID that is not a plain file name has none (it would reach
// outside the directory). A look-up that fails for another reason than
// absence answers "none" and leaves its error pending, for the caller's
// xCheckIO: the probe never stops the run inside the evaluation.
bool ProfileSizeOnDisk(const Settings& s, std::string_view id, uint32_t* size);
// The profile folder of the settings, opened at its first use.
const host::Folder& ProfileFolder(const Settings& s);

// The same, with the path of the profile found.
bool FindProfile(const Settings& s, std::string_view id, uint32_t* size, std::string* path);
