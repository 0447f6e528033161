// The run's own outputs, remembered by identity so that no later output of
// the run can be the same file (a notice linked to the updated copy, say).
#pragma once

#include "common/buffered_file.h"

// Takes the identity of the open output `f`; stops the program if it cannot.
void RegisterOutput(const BufferedFile& f);
