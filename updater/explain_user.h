// SPDX-License-Identifier: MIT
// --explain ID: the reckoning of one user, step by step as the rules go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_records.h"
#include "updater/flag_eval.h"
#include "updater/settings.h"

// True when the record's ID is `id`, ASCII letters compared without case.
bool IdMatches(const UserRecord& r, std::string_view id);

// The reckoning (CR LF lines; texts as stored): the counts, weights and
// points, whether the user is excluded or inactive and by what, each of the
// eleven rules with its condition and the actual numbers, the profile found,
// the age and its birthday text, then the old and new flag strings. `e` is
// what EvaluateFlags made of the user.
std::string ExplainUser(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                        const Evaluation& e, uint64_t record_index);
