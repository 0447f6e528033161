// SPDX-License-Identifier: MIT
#include "host/terminal.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "host/os_calls.h"

namespace host {

bool IsTerminal(int fd) { return os.isatty(fd) != 0; }

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");  // nothing else of the program depends on it
  return utf8;
}

}  // namespace host
