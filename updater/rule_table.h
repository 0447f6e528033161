// SPDX-License-Identifier: MIT
// The eleven rules, written once. Each sets its flag for a user whose measure
// reaches (or exceeds) its threshold and clears it otherwise. Evaluation,
// --explain, --check, --summary and the fuzzer read this table, in its order
// (a later rule on the same flag decides); a new rule is one row here, with
// its two keys in the settings and the reader.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "updater/settings.h"

// What of a user a rule compares.
enum class Measure : uint8_t {
  kUploads,
  kPoints,
  kProfile,  // the size of the profile file, -1 when there is none
  kPosts,
  kAccesses,
  kAge,
};

struct Rule {
  const char* key;                 // of its flag: "#UPLFLG"
  uint8_t Settings::*flag;         // the bit it sets, 0 to 14 (any other number: the rule is off)
  const char* threshold_key;       // "#UPL"
  int64_t (*threshold)(const Settings& s);
  void (*set_threshold)(Settings& s, int32_t value);  // stored as the reader stores a number of its width
  Measure measure;
  bool above;                      // the measure must exceed the threshold, not only reach it
  const char* words;               // what --explain calls the measure
};

namespace rule_table {
template <auto field>
using FieldType = std::remove_cvref_t<decltype(std::declval<Settings&>().*field)>;
template <auto field>
int64_t Get(const Settings& s) {
  return s.*field;
}
template <auto field>
void Set(Settings& s, int32_t value) {
  s.*field = static_cast<FieldType<field>>(static_cast<uint32_t>(value));
}
}  // namespace rule_table

template <auto flag, auto threshold>
constexpr Rule MakeRule(const char* key, const char* threshold_key, Measure measure, bool above, const char* words) {
  return {key, flag, threshold_key, rule_table::Get<threshold>, rule_table::Set<threshold>, measure, above, words};
}

constexpr bool kExceeds = true, kReaches = false;

inline constexpr Rule kRules[] = {
    MakeRule<&Settings::UPLFLG, &Settings::UPL>("#UPLFLG", "#UPL", Measure::kUploads, kReaches, "uploads"),
    MakeRule<&Settings::DLFLG, &Settings::MINPOINT>("#DLFLG", "#MINPOINT", Measure::kPoints, kExceeds, "points"),
    MakeRule<&Settings::PROFFLG, &Settings::PROFSIZE>("#PROFFLG", "#PROFSIZE", Measure::kProfile, kReaches, "profile"),
    MakeRule<&Settings::L1FLG, &Settings::L1POINT>("#L1FLG", "#L1POINT", Measure::kPoints, kReaches, "points"),
    MakeRule<&Settings::L2FLG, &Settings::L2POINT>("#L2FLG", "#L2POINT", Measure::kPoints, kReaches, "points"),
    MakeRule<&Settings::L3FLG, &Settings::L3POINT>("#L3FLG", "#L3POINT", Measure::kPoints, kReaches, "points"),
    MakeRule<&Settings::L4FLG, &Settings::L4POINT>("#L4FLG", "#L4POINT", Measure::kPoints, kReaches, "points"),
    MakeRule<&Settings::L5FLG, &Settings::L5POINT>("#L5FLG", "#L5POINT", Measure::kPoints, kReaches, "points"),
    MakeRule<&Settings::POSTFLG, &Settings::POST>("#POSTFLG", "#POST", Measure::kPosts, kReaches, "posts"),
    MakeRule<&Settings::ACCESSFLG, &Settings::ACCESS>("#ACCESSFLG", "#ACCESS", Measure::kAccesses, kReaches,
                                                      "accesses"),
    MakeRule<&Settings::AGEFLG, &Settings::AGE>("#AGEFLG", "#AGE", Measure::kAge, kReaches, "age"),
};

// Whether the rule's condition holds for a user of measure `measured`.
constexpr bool RuleHolds(const Rule& rule, const Settings& s, int64_t measured) {
  const int64_t threshold = rule.threshold(s);
  return rule.above ? measured > threshold : measured >= threshold;
}
