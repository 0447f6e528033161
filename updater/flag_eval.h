// SPDX-License-Identifier: MIT
// Points from activity and the new flag word from the rules, per user: a pure
// function of the settings, the records, the date and the profile probe.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/user_records.h"
#include "updater/rule_table.h"
#include "updater/settings.h"

// The weighted sum, exact, clamped to the signed 32-bit range.
int32_t ComputePoints(const UserRecord& r, const Settings& s);

struct Date {
  int year, month, day;
};

// Age in years from a YY/MM/DD birthday on `today`; 0 for a text that does
// not start with a digit. A birth date cannot lie in the future: an age that
// comes out negative is a century older (as often as needed).
uint8_t AgeOf(std::string_view birthday, Date today);
bool IsBirthdayToday(std::string_view birthday, Date today);

// The profile rule's question: the size of the profile file of the user
// with `id`, or false when there is none. It never stops the run: a look-up
// that failed answers false and leaves its error for the caller to check.
using ProfileSizeProbe = bool (*)(const Settings& s, std::string_view id, uint32_t* size);

struct Evaluation {
  int32_t points = 0;
  uint16_t old_flags = 0;
  uint16_t new_flags = 0;
  bool excluded = false;  // by bit 15 or 14, or the bit of #XFLG or #GUESTFLG
  bool active = false;    // not excluded and the flag word not 0: the rules applied
};

// Whether the bit `flag` (0-15; any other number: no bit) is set in `word`.
bool FlagBitSet(uint16_t word, unsigned flag);

// Whether the rules apply to a user with the flag word `flags`: not left
// alone for an exclusion bit (15, 14, #XFLG, #GUESTFLG) or a word of 0.
bool RulesApply(const Settings& s, uint16_t flags);

// What the rules compare of one user: the profile probe is asked only by the
// profile rule, the birthday read only by the age rule.
struct UserFacts {
  const Settings& s;
  const UserRecord& r;
  const PersonRecord& person;
  Date today;
  int32_t points;
  ProfileSizeProbe profile_size;
};
int64_t Measured(Measure measure, const UserFacts& user);

// The rules for one user whose person record (when the person file is
// needed) is `person`. `profile_size` is asked only when the profile rule
// is on and the user is not left alone.
Evaluation EvaluateFlags(const Settings& s, const UserRecord& r, const PersonRecord& person, Date today,
                         ProfileSizeProbe profile_size);
