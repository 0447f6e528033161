// Points from activity and the new flag word from the rules, per user.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/record_file.h"
#include "common/user_records.h"
#include "updater/settings.h"

using FlagBits = std::array<uint8_t, 16>;

FlagBits UnpackFlags(uint16_t word);
uint16_t PackFlags(const FlagBits& bits);

// The weighted sum, exact, clamped to the signed 32-bit range.
int32_t ComputePoints(const UserRecord& r, const Settings& s);

struct Date {
  int year, month, day;
};

// Age in years from a YY/MM/DD birthday on `today`; 0 for a text that does
// not start with a digit. A birth date cannot lie in the future: an age that
// comes out negative is a century older.
uint8_t AgeOf(std::string_view birthday, Date today);
bool IsBirthdayToday(std::string_view birthday, Date today);

// True when the user's profile file exists and holds at least #PROFSIZE bytes.
bool ProfileLargeEnough(const Settings& s, std::string_view id);

struct Evaluation {
  int32_t points;
  uint16_t old_flags;
  uint16_t new_flags;
};

// The rules for one user whose person record (when the person file is
// needed) is `person`.
Evaluation EvaluateFlags(const Settings& s, const UserRecord& r, const PersonRecord& person,
                         Date today);

// Reads the person record at `record_index` into `person` when the person
// file is needed (stopping the run if that fails), then evaluates.
Evaluation EvaluateUser(const Settings& s, const UserRecord& r, uint32_t record_index,
                        RecordFile& person_file, PersonRecord& person, Date today);
