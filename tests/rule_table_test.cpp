// SPDX-License-Identifier: MIT
// Every row of the table of rules reaches every part that reads it: the
// reader knows its keys, the real uprank sets and clears its bit, --summary
// counts that bit, --explain shows the rule with its words and numbers,
// --check judges its flag, and the fuzzer's settings give it a flag and a
// threshold. A rule left out of any of them fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "fuzz/fuzz_settings.h"
#include "tests/test_support.h"
#include "updater/load_settings.h"
#include "updater/rule_table.h"

namespace {

using test::Board;
using test::UserSpec;

// What each measure is for the user MEETS of the board below (and far more
// than the user MISSES has).
const std::map<Measure, int> kMeets = {
    {Measure::kUploads, 7}, {Measure::kPoints, 7}, {Measure::kProfile, 7},
    {Measure::kPosts, 7},   {Measure::kAccesses, 7}, {Measure::kAge, 25},
};

TEST(RuleTable, EveryRuleSetsItsBitAndIsCountedExplainedAndChecked) {
  const char* frozen = "1995-03-07 09:05:01";
  for (size_t i = 0; i < std::size(kRules); ++i) {
    const Rule& rule = kRules[i];
    SCOPED_TRACE(rule.key);
    ASSERT_EQ(kMeets.count(rule.measure), 1u) << "a measure the test does not know";
    // The threshold MEETS just reaches (or, for a rule that must exceed it, just exceeds).
    const int threshold = kMeets.at(rule.measure) - (rule.above ? 1 : 0);
    Board b("#ACCWEIT\r\n1\r\n" + std::string(rule.key) + "\r\n3\r\n" + rule.threshold_key + "\r\n" +
                std::to_string(threshold) + "\r\n",
            {UserSpec{.id = "MEETS", .access = 7, .post = 7, .upload = 7, .flags = 0x0001},
             UserSpec{.id = "MISSES", .flags = 0x0009}},
            std::vector<test::PersonSpec>{{.birthday = "70/03/07"}, {.birthday = "94/03/07"}});
    test::MakeDirs(b / "profile");
    test::WriteFile(b / "profile/MEETS.PRF", "1234567");

    const test::RunResult run = test::RunUprank(b.dir, frozen, {"--summary"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 changed\r\n  bit 3: 1 gained, 1 lost\r\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("[O--O----:--------]"), std::string::npos) << run.out;

    const test::RunResult explained = test::RunUprank(b.dir, frozen, {"--explain", "MEETS"});
    const std::string line = "  rule " + std::to_string(i + 1) + " " + rule.key + " 3: " + rule.words + " ";
    const size_t at = explained.out.find(line);
    ASSERT_NE(at, std::string::npos) << explained.out;
    const std::string rest = explained.out.substr(at, explained.out.find("\r\n", at) - at);
    EXPECT_NE(rest.find(std::string(rule.above ? " > " : " >= ") + rule.threshold_key + " " + std::to_string(threshold) +
                        ": yes -> bit 3 set"),
              std::string::npos)
        << rest;

    test::WriteFile(b / "rules.cfg", std::string(rule.key) + "\r\n14\r\n");
    const test::RunResult checked = test::Run({"./uprank", "--check", "--config", "rules.cfg"}, b.dir.path);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find(std::string(rule.key) + " 14 sets bit 14"), std::string::npos) << checked.err;
  }
}

TEST(RuleTable, EveryRuleKeyIsReadAndEveryFlagKeyIsARule) {
  std::map<std::string, KeyKind> known;
  for (const KeyInfo& k : ConfigurationKeys()) known[std::string(k.name)] = k.kind;
  std::set<std::string> rule_keys;
  for (const Rule& rule : kRules) {
    rule_keys.insert(rule.key);
    EXPECT_EQ(known.count(rule.key), 1u) << rule.key;
    EXPECT_EQ(known[rule.key], KeyKind::kUnsigned8) << rule.key;
    ASSERT_EQ(known.count(rule.threshold_key), 1u) << rule.threshold_key;
    EXPECT_NE(known[rule.threshold_key], KeyKind::kText) << rule.threshold_key;
    EXPECT_NE(known[rule.threshold_key], KeyKind::kSwitch) << rule.threshold_key;
  }
  // A flag key the reader knows is a rule's, but for the two that exclude.
  for (const auto& [name, kind] : known) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "FLG") == 0 && name != "#XFLG" && name != "#GUESTFLG") {
      EXPECT_EQ(rule_keys.count(name), 1u) << name << " is read but is no rule of the table";
    }
  }
}

TEST(RuleTable, TheFuzzerGivesEveryRuleAFlagAndAThreshold) {
  const std::vector<uint8_t> bytes(4096, 3);
  fuzz::Reader in{bytes.data(), bytes.size()};
  const Settings s = fuzz::SettingsFrom(in);
  const Settings defaults;
  for (const Rule& rule : kRules) {
    EXPECT_EQ(s.*rule.flag, 3) << rule.key;
    EXPECT_NE(rule.threshold(s), rule.threshold(defaults)) << rule.threshold_key;
  }
}

}  // namespace
