// SPDX-License-Identifier: MIT
// The per-user notice file #IDMSGDIR + ID + ".MSG": the points, and the
// greeting on the user's birthday.
#pragma once

#include <cstdint>
#include <string>

#include "common/text_file.h"
#include "common/user_records.h"
#include "updater/flag_eval.h"
#include "updater/settings.h"

// The notice's file name; stops the program with kPathNotFound for an ID that
// is not a plain file name, which is never joined to the folder.
std::string xNoticeName(const UserRecord& r, const Settings& s);

// A dry run's notice: every check the write would make, nothing written;
// `*existing` the size of the notice there now (0 for none), `*there` whether
// one is.
void xProbeNotice(const Settings& s, const UserRecord& r, uint64_t* existing, bool* there);

// The bytes xWriteNotice would write.
uint64_t NoticeSize(const Settings& s, int32_t points, const PersonRecord& person, Date today);

// Writes the notice; a failure is left pending for the run's check of the
// user (a bad ID stops the program at once).
void xWriteNotice(TextFile& notice, const Settings& s, const UserRecord& r, int32_t points,
                 const PersonRecord& person, Date today);
