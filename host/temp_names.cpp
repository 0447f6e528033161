// SPDX-License-Identifier: MIT
#include "host/temp_names.h"

#include "host/shift_jis.h"

namespace host {

std::string TempNameFor(std::string_view name) {
  std::string temp = ".";  // appended, not "." + string: GCC 12 at -O3 warns of that falsely (-Wrestrict)
  temp += name;
  temp += ".uprank-new";
  return temp;
}

bool IsTempName(std::string_view name) {
  constexpr std::string_view kEnd = ".uprank-new";
  if (name.size() <= kEnd.size() + 1 || name[0] != '.') return false;
  return SameIgnoringCase(name.substr(name.size() - kEnd.size()), kEnd);
}

}  // namespace host
