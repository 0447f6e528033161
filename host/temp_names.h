// SPDX-License-Identifier: MIT
// The program's temporary names: the one name per final name under which a
// new file may stand until it takes its own, and the rule that no output
// takes one. Nothing here touches a file.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The program's temporary name for a new file that is to take `name`: one per
// final name, so that a run killed outright leaves at most one, which the
// next run removes.
std::string TempNameFor(std::string_view name);
// Whether `name` is of that form (letter case aside): no output takes it.
bool IsTempName(std::string_view name);

}  // namespace host
