// Reads "uprank.cfg" from the program's directory into the settings.
#pragma once

#include "common/text_file.h"
#include "updater/settings.h"

// Stops the program when the file is missing (2), holds a bad number (106)
// or cannot be read.
void LoadSettings(Settings& s);

// The key-by-key reading of an open configuration file; leaves a pending
// error for a bad number and stops reading there.
void ReadSettings(TextFile& f, Settings& s);

// After the file is read: the user and person file paths from #UDDIR.
void SetDataFilePaths(Settings& s);
