/*
 * Registers an open output by its handle's identity; f.path only names failures.
 */
#include "common/run_outputs.h"

#include "common/io_error.h"
#include "host/files.h"

void RegisterOutput(const BufferedFile& f) {
  host::FileInfo info;
  CheckResult(host::HandleInfo(f.handle, &info), f.path);
  host::Protect(info);
}
