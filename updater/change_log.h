// The change log "uprank.log" beside the program: a dated heading per run,
// then the report line of every user whose flag word changed.
#pragma once

#include <string_view>

#include "common/text_file.h"

void OpenChangeLog(TextFile& log);
// No check follows: a failure surfaces at the run's next check.
void LogChange(TextFile& log, std::string_view report_line);
void CloseChangeLog(TextFile& log);
