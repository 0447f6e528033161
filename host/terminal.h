// The console side of the host: whether a stream is a terminal, whether the
// user's locale writes UTF-8, and the Shift-JIS to UTF-8 conversion used for
// what a person reads there.
#pragma once

#include <string>
#include <string_view>

namespace host {

bool IsTerminal(int fd);

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG) has the
// UTF-8 character set.
bool LocaleIsUtf8();

// Appends `sjis` (code page 932) to `out` as UTF-8; a byte that does not
// convert becomes U+FFFD. Everything is converted: a character split at the
// end of `sjis` is two bad bytes.
void AppendUtf8FromShiftJis(std::string& out, std::string_view sjis);

}  // namespace host
