// SPDX-License-Identifier: MIT
// libFuzzer target: the configuration reader on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/pending_error.h"
#include "updater/load_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz-uprank-" + std::to_string(getpid()) + ".cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Settings s;
  TextFile t;
  OpenTextForReading(t, path);
  ReadSettings(t, s);
  int err = IOResult();
  CloseText(t);
  IOResult();
  if (err != 0 && err != 106) __builtin_trap();  // only a bad number may stop the reading
  if (err == 0) SetDataFilePaths(s);
  // Paths are kept whole (up to a line's bound, and a "\\" appended);
  // texts are cut at 255 bytes; a folder always ends in its separator.
  if (s.UDDIR.size() > kMaxPathText + 1 || s.IDMSGDIR.size() > kMaxPathText + 1 ||
      s.PROFDIR.size() > kMaxPathText + 1 || s.UDOUTPUT.size() > kMaxPathText || s.MSGHEAD.size() > 255 ||
      s.BDMSG.size() > 255)
    __builtin_trap();
  if (s.IDMSGDIR.empty() || s.PROFDIR.empty() || s.UDDIR.empty()) __builtin_trap();
  return 0;
}
