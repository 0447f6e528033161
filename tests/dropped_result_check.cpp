// SPDX-License-Identifier: MIT
// Compiled by the DroppedHostResult test, never linked: a host result left
// unused must not compile; the same call that says (void) must.
#include "host/folders.h"

void OpenTheFolder(host::Folder* folder) {
#ifdef SAY_WHY
  (void)host::OpenFolder("X:\\", folder);  // a failure stays in the folder
#else
  host::OpenFolder("X:\\", folder);
#endif
}
