// SPDX-License-Identifier: MIT
// For the tests: swaps two names (rename exchange) for ever, as another
// account racing a run would.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  for (;;) renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE);
}
