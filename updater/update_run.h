// The updater's run from its entry to its exit status. Never returns: every
// end goes through the termination handlers.
#pragma once

[[noreturn]] void RunUpdater();
