// The exporter's run: "user.dat" and "person.dat" from the current
// directory into "userlist.csv". Never returns.
#pragma once

[[noreturn]] void RunExporter();
