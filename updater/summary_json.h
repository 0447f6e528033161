// SPDX-License-Identifier: MIT
// --summary --json: the run's counts as one JSON object on one line of the
// error stream, written as the run ends (whatever its status, but for an
// end by a signal), for monitoring that should not parse prose.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updater/run_summary.h"
#include "updater/shared_ids.h"

// The object, CR LF at its end. Field names are stable: "configuration",
// "status", "dry_run", "users_read", "excluded", "inactive", "changed",
// "flags" (for each bit a rule names: "bit", "gained", "lost"), "shared_ids"
// ("id", "users", "records": the first few, from 1). Texts are UTF-8 (IDs
// converted from Shift-JIS; a path's bytes that are no UTF-8 become U+FFFD).
std::string FormatSummaryJson(const RunSummary& summary, uint16_t rule_bits, const std::vector<SharedId>& shared,
                              std::string_view config_path, bool dry_run, int status);

// Writes the object when the run ends: `summary`, `rule_bits` and `shared`
// as they are then (a run cut short shows what it had counted).
void WriteSummaryJsonAtEnd(const RunSummary* summary, const uint16_t* rule_bits,
                           const std::vector<SharedId>* shared, std::string config_path, bool dry_run);
