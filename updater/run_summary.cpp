// SPDX-License-Identifier: MIT
#include "updater/run_summary.h"

#include "updater/rule_table.h"

// Tallies each user's evaluation into the run's counters, then puts them into words for the bits
// the rules name. CountUser is called once for each user; one whose flag word stayed the same
// stops at the early return and touches no bit counter.
void CountUser(RunSummary& summary, const Evaluation& e) {
  ++summary.users;
  if (e.excluded) ++summary.excluded;
  else if (e.old_flags == 0) ++summary.inactive;
  if (e.old_flags == e.new_flags) return;
  ++summary.changed;
  // From 0110 to 0011, gained is 0001 and lost is 0100.
  const uint16_t gained = e.new_flags & ~e.old_flags, lost = e.old_flags & ~e.new_flags;
  for (unsigned bit = 0; bit < 16; ++bit) {
    summary.gained[bit] += (gained >> bit) & 1u;
    summary.lost[bit] += (lost >> bit) & 1u;
  }
}

uint16_t RuleBits(const Settings& s) {
  uint16_t bits = 0;
  // A bit named by two rules is set once; the default 255 fails the test and is never shifted.
  for (const Rule& rule : kRules)
    if (s.*rule.flag < 15) bits = static_cast<uint16_t>(bits | (1u << s.*rule.flag));
  return bits;
}

std::string FormatSummary(const RunSummary& summary, uint16_t rule_bits) {
  std::string out = "Summary: " + std::to_string(summary.users) + " users read, " +
                    std::to_string(summary.excluded) + " excluded, " + std::to_string(summary.inactive) +
                    " inactive (flag word 0), " + std::to_string(summary.changed) + " changed\r\n";
  for (unsigned bit = 0; bit < 15; ++bit) {
    if (!((rule_bits >> bit) & 1u)) continue;
    out += "  bit " + std::to_string(bit) + ": " + std::to_string(summary.gained[bit]) + " gained, " +
           std::to_string(summary.lost[bit]) + " lost\r\n";
  }
  return out;
}
