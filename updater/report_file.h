// SPDX-License-Identifier: MIT
// --report FILE: the report written to a file of the run's own, opened as
// every output is (never through a link, never over an input or another
// output) once the run is the board's owner and holds the board, and emptied
// then, night after night. A wrapper's redirection would open it as whoever
// runs the wrapper, before anything is judged.
#pragma once

#include <string>

// Standard output is FILE from here on: `utf8` as --utf8 asks.
void SendReportTo(const std::string& path, bool utf8);
