// The exporter's run: "user.dat" and "person.dat" from the current
// directory into "userlist.csv". Never returns.
#pragma once

#include "common/error_report.h"

[[noreturn]] void RunExporter(const StreamOptions& streams = {});
