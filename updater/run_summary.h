// SPDX-License-Identifier: MIT
// --summary: what a run did, counted user by user and said once at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "updater/flag_eval.h"
#include "updater/settings.h"

struct RunSummary {
  uint64_t users = 0;
  uint64_t excluded = 0;
  uint64_t inactive = 0;  // flag word 0
  uint64_t changed = 0;
  std::array<uint64_t, 16> gained{}, lost{};
};

void CountUser(RunSummary& summary, const Evaluation& e);

// The bits some rule of the settings names (0 to 14).
uint16_t RuleBits(const Settings& s);

// Plain ASCII lines, CR LF ends: the counts, then for each bit a rule touched how
// many users gained and lost it.
std::string FormatSummary(const RunSummary& summary, uint16_t rule_bits);
