// SPDX-License-Identifier: MIT
// The updater's settings: one record filled with the defaults, overwritten
// key by key from the configuration file, and only read by the run after.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
  // The configuration file as it was read (its identity), for judging it.
  unsigned long long config_dev = 0, config_ino = 0;
  std::string UDDIR = "others\\";
  std::string UDOUTPUT = "user.new";
  std::string IDMSGDIR = "msg\\usr\\";
  bool LOG = false;
  bool IDMSG = false;
  bool BDAY = false;
  // Shift-JIS: two black stars on each side of " Happy birthday! ".
  std::string BDMSG = "\x81\x9A\x81\x9A Happy birthday! \x81\x9A\x81\x9A";
  std::string PROFDIR = "profile\\";
  uint8_t AGEFLG = 255;
  uint8_t AGE = 0;
  int16_t ACCWEIT = 0;
  int16_t POSTWEIT = 0;
  int16_t ULWEIT = 0;
  int16_t DLWEIT = 0;
  int32_t MINPOINT = 0;
  int32_t L1POINT = 0;
  int32_t L2POINT = 0;
  int32_t L3POINT = 0;
  int32_t L4POINT = 0;
  int32_t L5POINT = 0;
  uint8_t DLFLG = 255;
  uint8_t L1FLG = 255;
  uint8_t L2FLG = 255;
  uint8_t L3FLG = 255;
  uint8_t L4FLG = 255;
  uint8_t L5FLG = 255;
  uint8_t XFLG = 255;
  uint8_t GUESTFLG = 255;
  uint8_t PROFFLG = 255;
  // Shift-JIS for "current points = ".
  std::string MSGHEAD = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x7C\x83\x43\x83\x93\x83\x67 = ";
  uint8_t POSTFLG = 255;
  uint8_t ACCESSFLG = 255;
  uint16_t POST = 0;
  uint16_t ACCESS = 0;
  uint8_t UPLFLG = 255;
  uint16_t UPL = 0;
  uint16_t PROFSIZE = 10;

  // Set from #UDDIR once the configuration is read (never cut).
  std::string user_file = "user.dat";
  std::string person_file = "person.dat";
};

// Flags that always exclude a user from the rules.
constexpr uint8_t kExclusionFlagHigh = 15;
constexpr uint8_t kExclusionFlagLow = 14;

constexpr const char* kConfigFileName = "uprank.cfg";
constexpr const char* kUserFileName = "user.dat";
constexpr const char* kPersonFileName = "person.dat";
constexpr const char* kChangeLogName = "uprank.log";

// The bound of the two messages, in bytes. Folder values and #UDOUTPUT are
// kept whole, not cut at the old host's 67 and 79 bytes: paths here are
// longer than DOS ever allowed, and a path cut short names another file.
// Only a line beyond kMaxPathText (far past what the host accepts, so the
// open still fails) is cut.
constexpr size_t kMaxMessage = 255;
constexpr size_t kMaxPathText = 64 * 1024;

// The person file is opened, read and closed only for the birthday greeting
// or the age rule. The test says "at most 15" while the age rule only applies
// to flags 0-14: with #AGEFLG 15 the person file is read for every user and
// never used. That is how the old program behaved (a missing person file then
// stops the run), so it is kept.
inline bool PersonFileNeeded(const Settings& s) { return s.BDAY || s.AGEFLG <= 15; }
