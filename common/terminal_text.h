// SPDX-License-Identifier: MIT
// Texts of the records shown on a terminal: every control byte (00-1F, 7F)
// of an ID, a handle or another field becomes '?', as ls shows such names, so
// that no record can move the cursor, clear the screen or retitle the
// operator's window. Files, and standard output that is no terminal, keep
// their bytes.
#pragma once

#include <string>
#include <string_view>

// The CR LF ending each line stays.
std::string ShownOnTerminal(std::string_view text);
// One line of a report or an export, whose every byte before its CR LF is a
// record's text or the program's own (never a control byte): all marked.
std::string LineOnTerminal(std::string_view line);
