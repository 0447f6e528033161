#include "host/terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace host {

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");  // nothing else of the program depends on it
  return utf8;
}

void AppendUtf8FromShiftJis(std::string& out, std::string_view sjis) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  static const char kReplacement[] = "\xEF\xBF\xBD";
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out.append(sjis);  // no converter on this host: the bytes as they are
    return;
  }
  char* in = const_cast<char*>(sjis.data());
  size_t in_left = sjis.size();
  char chunk[1024];
  while (in_left > 0) {
    char* o = chunk;
    size_t o_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(chunk, static_cast<size_t>(o - chunk));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: one byte that is no character, shown as U+FFFD.
      out.append(kReplacement);
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace host
