// SPDX-License-Identifier: MIT
// The console side of the host: whether a stream is a terminal and whether
// the user's locale writes UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace host {

bool IsTerminal(int fd);

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG) has the
// UTF-8 character set.
bool LocaleIsUtf8();

}  // namespace host
