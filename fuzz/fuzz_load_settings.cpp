// libFuzzer target: the configuration reader on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/io_error.h"
#include "updater/load_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz-uprank-" + std::to_string(getpid()) + ".cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Settings s;
  TextFile t;
  ResetText(t, path);
  ReadSettings(t, s);
  int err = IOResult();
  CloseText(t);
  IOResult();
  if (err != 0 && err != 106) __builtin_trap();  // only a bad number may stop the reading
  if (err == 0) SetDataFilePaths(s);
  if (s.UDDIR.size() > 67 || s.IDMSGDIR.size() > 67 || s.PROFDIR.size() > 67 || s.UDOUTPUT.size() > 79 ||
      s.MSGHEAD.size() > 255 || s.BDMSG.size() > 255 || s.user_file.size() > 79)
    __builtin_trap();
  return 0;
}
