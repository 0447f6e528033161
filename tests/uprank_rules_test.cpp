// SPDX-License-Identifier: MIT
// Trying new rules on the real uprank: --check of a configuration, --summary
// and --changed of a run, --explain of one user.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/test_support.h"

namespace {

using test::Board;
using test::kBanner;
using test::ReadFile;
using test::UserSpec;
using test::WriteFile;

// The findings' lines end as every line of the error stream does.
std::string CrLf(std::string text) {
  // Stepping on by two passes the "\r\n" just put in, so its own '\n' is not found again. "a\nb\n"
  // is hit at 1 and becomes "a\r\nb\n", and the search goes on at 3, the 'b'. The text must come
  // with bare '\n' ends: one that already has "\r\n" would get a second '\r'.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\r\n");
  return text;
}

// Each row is tried up to three times on a board of its own: by --check, by --check --strict, and,
// where the error lies in the text of the configuration, by --install, which must then leave the
// user file alone.
TEST(UprankRules, CheckFindsWhatAnOperatorRarelyMeans) {
  struct Case {
    const char* what;
    std::string config;
    // Written with bare '\n' ends, which CrLf turns into the real ones. A "@" stands for the
    // board's folder without its last slash; just the first one in a row is filled in, so a row
    // may hold one at most.
    std::string findings;  // the lines before the last, "F" for the file
    std::string last;
    // Of the plain --check: 1 as soon as there is one error, 0 where there are warnings alone.
    int status;
  } cases[] = {
      {"the empty configuration", "", "", "F: OK", 0},
      {"a clean configuration", "#ACCWEIT\r\n5\r\n#L1FLG\r\n3\r\n#L1POINT\r\n200\r\n#LOG\r\n1\r\n", "", "F: OK", 0},
      {"a misspelt key", "#ACCWIET\r\n5\r\n",
       "F:1: error: '#ACCWIET' is no key: the line is ignored; did you mean #ACCWEIT?\n", "F: 1 error, 0 warnings", 1},
      {"a trailing blank", "#ACCWEIT \r\n5\r\n",
       "F:1: error: '#ACCWEIT ' is no key: the line is ignored; a key line holds the key alone: remove the blank at "
       "its end\n",
       "F: 1 error, 0 warnings", 1},
      {"a value on the key line", "#ACCWEIT 50\r\n",
       "F:1: error: '#ACCWEIT 50' is no key: the line is ignored; the value goes on the line after the key, not on "
       "the key line\n",
       "F: 1 error, 0 warnings", 1},
      {"a switch of yes", "#LOG\r\nyes\r\n",
       "F:2: warning: 'yes' for #LOG: only 1 turns a switch on; it stays as it was\n", "F: 0 errors, 1 warning", 0},
      {"a bad number", "#ACCWEIT\r\nfive\r\n",
       "F:2: error: 'five' for #ACCWEIT is not a number: the run stops here with 106 \"Invalid numeric format\"\n",
       "F: 1 error, 0 warnings", 1},
      {"a comment taken as a value", "#ACCWEIT\r\n# the weight\r\n5\r\n",
       "F:2: error: '#' for #ACCWEIT is not a number: the run stops here with 106 \"Invalid numeric format\"\n",
       "F: 1 error, 0 warnings", 1},
      {"a text value that is a key line", "#BDMSG\r\n#ACCWEIT\r\n",
       "F:2: error: the value of #BDMSG is the key line '#ACCWEIT': #BDMSG's value line is missing, and both are lost "
       "(the key is read as the value)\n",
       "F: 1 error, 0 warnings", 1},
      {"a switch whose value line is missing", "#LOG\r\n#IDMSG\r\n1\r\n",
       "F:2: error: the value of #LOG is the key line '#IDMSG': #LOG's value line is missing, and both are lost "
       "(the key is read as the value)\nF:2: warning: '#IDMSG' for #LOG: only 1 turns a switch on; it stays as it was\n",
       "F: 1 error, 1 warning", 1},
      {"a text value that starts with #", "#BDMSG\r\n# happy birthday\r\n",
       "F:2: warning: the value of #BDMSG is the line '# happy birthday', which starts with #\n",
       "F: 0 errors, 1 warning", 0},
      {"a blank before a key", " #LOG\r\n1\r\n",
       "F:1: error: ' #LOG' is no key line: a blank before the # makes it a comment, and the key is ignored\n",
       "F: 1 error, 0 warnings", 1},
      {"the profile rule without #PROFDIR", "#PROFFLG\r\n4\r\n",
       "F:1: error: the profile folder 'profile/' (from the folder the run starts in, here @): No such file or "
       "directory\n",
       "F: 1 error, 0 warnings", 1},
      {"a value past blank lines", "#AGE\r\n\r\n20\r\n",
       "F:3: warning: the value of #AGE is read past 1 blank lines\n", "F: 0 errors, 1 warning", 0},
      {"a number cut to its width", "#L1FLG\r\n258\r\n#UPL\r\n-1\r\n",
       "F:2: warning: 258 for #L1FLG does not fit and stores 2\nF:4: warning: -1 for #UPL does not fit and stores "
       "65535\n",
       "F: 0 errors, 2 warnings", 0},
      {"a rule on flag 16", "#L1FLG\r\n16\r\n",
       "F:2: warning: #L1FLG 16: the rule is off (rules set flags 0 to 14; 255 is off)\n", "F: 0 errors, 1 warning",
       0},
      {"255 is the quiet off", "#L1FLG\r\n255\r\n", "", "F: OK", 0},
      {"#GUESTFLG 200", "#GUESTFLG\r\n200\r\n",
       "F:2: warning: #GUESTFLG 200 takes no part (only flags 0 to 15 exclude)\n", "F: 0 errors, 1 warning", 0},
      {"a rule on bit 14", "#L1FLG\r\n14\r\n",
       "F:2: error: #L1FLG 14 sets bit 14, which excludes the users it sets from every later run\n",
       "F: 1 error, 0 warnings", 1},
      {"a rule on the #XFLG bit", "#XFLG\r\n3\r\n#DLFLG\r\n3\r\n",
       "F:4: error: #DLFLG 3 sets the bit of #XFLG: the users it sets are excluded from every later run\n",
       "F: 1 error, 0 warnings", 1},
      {"two rules on one flag", "#L1FLG\r\n5\r\n#L2FLG\r\n5\r\n",
       "F:4: warning: #L1FLG (line 2) and #L2FLG both name flag 5: the later rule, #L2FLG, decides\n",
       "F: 0 errors, 1 warning", 0},
      {"a key given twice", "#ACCWEIT\r\n1\r\n#ACCWEIT\r\n2\r\n",
       "F:3: warning: #ACCWEIT is given 2 times (lines 1 3): the value of line 3 wins\n", "F: 0 errors, 1 warning",
       0},
      {"a key on the last line", "#AGE\r\n", "F:1: warning: #AGE on the last line has no value: it becomes 0\n",
       "F: 0 errors, 1 warning", 0},
      {"#UDDIR without user.dat", "#UDDIR\r\nnowhere\r\n",
       "F:2: error: the user file nowhere/user.dat (from the folder the run starts in, here @) is not there\n", "F: 1 error, 0 warnings", 1},
      {"no person file for the age rule", "#AGEFLG\r\n5\r\n",
       "F: error: the person file (needed for #BDAY or #AGEFLG) others/person.dat (from the folder the run starts "
       "in, here @) is not there\n",
       "F: 1 error, 0 warnings", 1},
      {"a missing notice folder", "#IDMSG\r\n1\r\n#IDMSGDIR\r\nnotes\r\n",
       "F:4: error: the notice folder 'notes/' (from the folder the run starts in, here @): No such file or directory\n", "F: 1 error, 0 warnings", 1},
      {"a misspelt #PROFDIR", "#PROFFLG\r\n4\r\n#PROFDIR\r\nprofiel\r\n",
       "F:4: error: the profile folder 'profiel/' (from the folder the run starts in, here @): No such file or directory\n", "F: 1 error, 0 warnings", 1},
      {"a byte order mark before a key", "\xEF\xBB\xBF#ACCWEIT\r\n5\r\n",
       "F:1: error: the file starts with a UTF-8 byte order mark (EF BB BF): the run reads line 1, #ACCWEIT, as a "
       "comment, and the key is ignored; save the file without it\n",
       "F: 1 error, 0 warnings", 1},
      {"a byte order mark before a comment", "\xEF\xBB\xBF; board rules\r\n#ACCWEIT\r\n5\r\n",
       "F:1: warning: the file starts with a UTF-8 byte order mark (EF BB BF), which the run reads as part of line 1; "
       "save the file without it\n",
       "F: 0 errors, 1 warning", 0},
      {"a byte order mark not at the start", "#BDMSG\r\n\xEF\xBB\xBF#ACCWEIT\r\n", "", "F: OK", 0},
      {"a thousands group after a number", "#L1POINT\r\n1 000\r\n#L2POINT\r\n\t2 500 000\r\n",
       "F:2: error: '1 000' for #L1POINT is read as 1: the number ends at the first blank, and the digits after it "
       "are skipped\nF:4: error: '2 500 000' for #L2POINT is read as 2: the number ends at the first blank, and the "
       "digits after it are skipped\n",
       "F: 2 errors, 0 warnings", 1},
      {"text after a number", "#L1POINT\r\n100 points\r\n#AGE\r\n20\t; years\r\n",
       "F:2: warning: '100 points' for #L1POINT is read as 100: the text after it ('points') is skipped\nF:4: "
       "warning: '20\t; years' for #AGE is read as 20: the text after it ('; years') is skipped\n",
       "F: 0 errors, 2 warnings", 0},
      {"blanks after a number", "#L1POINT\r\n100 \t \r\n", "", "F: OK", 0},
      {"#UDOUTPUT in a missing folder", "#UDOUTPUT\r\nout\\user.new\r\n",
       "F:2: error: the folder of #UDOUTPUT 'out/' (from the folder the run starts in, here @): No such file or directory\n", "F: 1 error, 0 warnings", 1},
  };
  for (const Case& c : cases) {
    Board b("", {UserSpec{}});
    WriteFile(b / "rules.cfg", c.config);
    // The commands below start ./uprank from the board's folder, some of them through a shell, so
    // the program has to lie there.
    test::UprankCopy(b.dir);
    // Kept to show at the end that a refused install changed no byte.
    const std::string before = ReadFile(b.user_file());
    // On standard error, as a compiler's findings: shown whatever standard output is.
    test::RunResult r = test::Run({"sh", "-c", "./uprank --check --config rules.cfg > /dev/null"}, b.dir.path);
    // The last line is stored without its line end, so it gets one here before all of them are
    // converted.
    std::string expected = CrLf(c.findings + c.last + "\n");
    // One character is replaced, the colon stays. The search starts over each time and ends
    // because "rules.cfg:" holds no "F:"; for the same reason no finding's own text may contain a
    // capital F followed by a colon.
    for (size_t at; (at = expected.find("F:")) != std::string::npos;) expected.replace(at, 1, "rules.cfg");
    // The folder's path ends in a slash, which the message leaves out.
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, b.dir.path.substr(0, b.dir.path.size() - 1));
    EXPECT_EQ(r.err, expected) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    // --strict counts warnings as errors.
    const bool warned = c.last.find(" 0 warnings") == std::string::npos && c.last != "F: OK";
    // "F: OK" has no " 0 warnings" in it either, so it needs its own test to count as unwarned.
    // "F: 0 errors, 1 warning" passes both and must give 1 under --strict, though the plain check
    // gave 0. The blank before the 0 keeps a count such as 10 from being taken for none.
    EXPECT_EQ(test::Run({"./uprank", "--check", "--strict", "--config", "rules.cfg"}, b.dir.path).status,
              c.status == 1 || warned ? 1 : 0)
        << c.what;
    // These three look at the board after both checks and before the install below, which may well
    // leave a user.new.
    EXPECT_FALSE(test::Exists(b / "user.new")) << c.what;  // nothing written
    EXPECT_FALSE(test::Exists(b / "others/uprank.restore")) << c.what;
    EXPECT_EQ(test::ModeOf(b.user_file()), 0640u) << c.what;
    // --install refuses on an error of the text (not on one of the files, which the run itself meets).
    if (c.status == 1 && c.findings.find(" is not there") == std::string::npos &&
        c.findings.find("folder") == std::string::npos) {
      // Rows about a missing file or folder are kept out by the words of their findings, so a new
      // row of that kind must say "folder" or " is not there" to be left out here too.
      r = test::Run({"./uprank", "--install", "--config", "rules.cfg"}, b.dir.path);
      // A value that is not a number ends the run itself with 106, before there is a finished copy
      // to refuse. The other errors let the run go to its end, and the install is then refused
      // with 1.
      const bool stops = c.findings.find("the run stops here with 106") != std::string::npos;
      EXPECT_EQ(r.status, stops ? 106 : 1) << c.what << r.err;
      // The refusal is asked for just where the run got that far. It is compared at the end of the
      // error stream because the findings come before it.
      EXPECT_TRUE(stops || r.err.ends_with("rules.cfg has errors (above, as uprank --check shows them); nothing installed, "
                                  "user.new is left for a look\r\n"))
          << c.what << r.err;
      EXPECT_EQ(ReadFile(b.user_file()), before) << c.what;
      // A backup would mean that the install had begun to swap the files.
      EXPECT_FALSE(test::Exists(b / "others/user.bak")) << c.what;
    }
  }
}

// The check reads the configuration alone, so it must give its answer while somebody else holds
// the user file.
TEST(UprankRules, CheckLooksAtNoUserFile) {
  // The user file locked by another run: a check neither waits nor minds.
  Board b("#ACCWEIT\r\n1\r\n", {UserSpec{}});
  test::UprankCopy(b.dir);
  // flock keeps the lock for as long as its child runs. A check that waited for the lock would
  // wait for its own parent, which waits for the check, and the test would hang. -k is the short
  // form of --check.
  test::RunResult r = test::Run({"flock", "others/user.dat", "./uprank", "-k"}, b.dir.path);
  EXPECT_EQ(r.status, 0);
  // Without --config the file is found beside the program's board and named by its full path; a
  // name given by hand is shown as it was given, as in the test before.
  EXPECT_EQ(r.err, b.dir.path + "uprank.cfg: OK\r\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant, not an #if around the test, so that the test is compiled in both builds and is
// listed as skipped in this one.
constexpr bool kSanitized = true;  // their shadow memory does not fit a small limit
#else
constexpr bool kSanitized = false;
#endif

// Two shapes of a big file are tried, as each could make the memory grow in its own way: many
// bytes that mean nothing, and many occurrences of one key, whose line numbers the finding lists.
TEST(UprankRules, CheckReadsAConfigurationOfAnySizeInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "a memory limit a sanitizer does not fit in";
  Board b("", {UserSpec{}});
  test::UprankCopy(b.dir);
  // 64 MB of comments, and a key given a million times.
  std::string comments = "#ACCWEIT\r\n1\r\n";
  const std::string line = "; a comment of the configuration, padded out to its sixty-four bytes\r\n";
  // 64 << 20 is 67,108,864 bytes. The loop stops at the first line that reaches it, so the file is
  // longer by less than one line.
  comments.reserve(64 << 20);
  while (comments.size() < (64u << 20)) comments += line;
  WriteFile(b / "comments.cfg", comments);
  std::string repeated;
  for (int i = 0; i < 1000000; ++i) repeated += "#LOG\r\n1\r\n";
  WriteFile(b / "repeated.cfg", repeated);
  // Within 48 MB of address space, where holding either file would not fit.
  test::RunResult r = test::Run({"bash", "-c", "ulimit -v 48000; exec ./uprank --check -c comments.cfg"}, b.dir.path);
  // ulimit counts in units of 1024 bytes, so 48000 is 49,152,000 bytes, less than the file of
  // comments. exec puts uprank in the place of the shell, and the limit stays with the process.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "comments.cfg: OK\r\n");
  r = test::Run({"bash", "-c", "ulimit -v 48000; exec ./uprank --check -c repeated.cfg"}, b.dir.path);
  // Failure texts are cut to 200 characters, as a finding gone wrong here could list a million
  // lines.
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
  // A repeated key is reported at its last line, with the whole count.
  EXPECT_TRUE(r.err.starts_with("repeated.cfg:1999999: warning: #LOG is given 1000000 times (lines 1 3 5 "));
  // The list of lines is cut: the hundredth, 2 x 100 - 1 = 199, is the last before the gap, and
  // the very last line follows it. For a switch the text differs from that of a number, where the
  // last value wins: a later 0 does not turn it off.
  EXPECT_TRUE(r.err.ends_with(" 199 ... 1999999): a switch stays on once one of them turns it on\r\n"
                              "repeated.cfg: 0 errors, 1 warning\r\n"))
      << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
}

// The flag word a report line shows before or after ("->").
uint16_t FlagsOf(const std::string& line, bool after) {
  // Either way `at` is the place of the '[', so the first flag is at at + 1. The line must hold
  // both markers, "->[" and " : [", as nothing here tests for a missing one.
  size_t at = after ? line.find("->[") + 2 : line.find(" : [") + 3;
  uint16_t word = 0;
  for (int bit = 0, col = 1; bit < 16; ++bit, ++col) {
    // Bits 0 to 7 are in columns 1 to 8, bits 8 to 15 in columns 10 to 17. "[O-O-----:--------]"
    // gives bits 0 and 2, the word 5; "[O-------:------O-]" has its second O in column 16, bit 14,
    // and gives 0x4001.
    if (col == 9) ++col;  // the ":" after bit 7
    if (line[at + col] == 'O') word = static_cast<uint16_t>(word | (1u << bit));
  }
  return word;
}

// The report's lines after the banner, each with its line end: getline takes the '\n' off and
// leaves the '\r', so adding '\n' gives back the same bytes. They can then be compared with the
// change log as they are. The output must be at least as long as the banner, or substr throws.
std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out.substr(kBanner.size()));
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  return lines;
}

// The report serves as the independent source: the test counts gains and losses from its flag
// columns and builds from them the summary, the --changed output and the log that the program must
// have written.
TEST(UprankRules, SummaryAndChangedAgreeWithTheReportAndTheLog) {
  test::TempDir dir;
  test::MakeDirs(dir / "others");
  test::MakeDirs(dir / "msg/usr");
  test::MakeDirs(dir / "profile");
  ASSERT_EQ(test::Run({MAKE_DEMO_DB, dir / "others", "500"}, dir.path).status, 0);
  WriteFile(dir / "uprank.cfg", ReadFile(std::string(SOURCE_DIR) + "/tools/demo.cfg"));
  // All three runs get the same frozen time, so their reports can be compared byte for byte. The
  // two dry runs come first and write nothing, which leaves the log with the real run's entry
  // alone.
  test::RunResult dry = test::RunUprank(dir, "2026-12-20 04:30:00", {"--dry-run", "--summary"});
  test::RunResult changed = test::RunUprank(dir, "2026-12-20 04:30:00", {"--dry-run", "--changed"});
  test::RunResult real = test::RunUprank(dir, "2026-12-20 04:30:00", {"--summary"});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(dry.out, real.out);  // the report itself stays as it is
  EXPECT_EQ(dry.err, real.err + "uprank: dry run: nothing was written\r\n");
  // Count from the report what the summary must say.
  std::map<int, std::pair<int, int>> bits;
  // In `bits` the first number of a pair counts gains and the second losses; a bit that was never
  // touched reads as 0 and 0.
  int users = 0, changed_users = 0, inactive = 0, excluded = 0;
  std::string changed_lines;
  for (const std::string& l : ReportLines(real.out)) {
    ++users;
    uint16_t old_flags = FlagsOf(l, false), new_flags = FlagsOf(l, true);
    // 0xC000 is bits 14 and 15. The old word decides, and exclusion is asked first, so a user is
    // counted as excluded or as inactive, never as both.
    if (old_flags & 0xC000) ++excluded;
    else if (old_flags == 0) ++inactive;
    // Has to come after the counts above, which take in users whose flags stay the same.
    if (old_flags == new_flags) continue;
    ++changed_users;
    changed_lines += l;
    for (int bit = 0; bit < 16; ++bit) {
      // Gained is set in the new word and not in the old, lost the other way round: from 0x0001 to
      // 0x0004, bit 2 is gained and bit 0 lost.
      bits[bit].first += ((new_flags & ~old_flags) >> bit) & 1;
      bits[bit].second += ((old_flags & ~new_flags) >> bit) & 1;
    }
  }
  EXPECT_EQ(users, 500);
  // With no change at all the comparisons of changed lines below would hold for two empty texts
  // and prove nothing.
  EXPECT_GT(changed_users, 0);
  // The configuration read comes first: where a person looks, not on a good night's standard error.
  std::string expected = "Configuration: " + dir.path + "uprank.cfg\r\nSummary: 500 users read, " + std::to_string(excluded) + " excluded, " +
                         std::to_string(inactive) + " inactive (flag word 0), " + std::to_string(changed_users) +
                         " changed\r\n";
  // A line is expected for each of these bits, even at "0 gained, 0 lost". A change in the rules
  // of demo.cfg may need a change of this list.
  for (int bit : {1, 2, 3, 4, 5, 6, 7})  // the bits demo.cfg's rules name
    expected += "  bit " + std::to_string(bit) + ": " + std::to_string(bits[bit].first) + " gained, " +
                std::to_string(bits[bit].second) + " lost\r\n";
  EXPECT_EQ(real.err, expected);
  // --changed shows what the change log got.
  EXPECT_EQ(changed.out, kBanner + changed_lines);
  const std::string log = ReadFile(dir / "uprank.log");
  // The first "]\r\n" ends the log's heading, and the rest must be the changed lines alone. This
  // works because one run wrote to the log.
  EXPECT_EQ(log.substr(log.find("]\r\n") + 3), changed_lines);
}

// The users sit on the edges of the rules: with #ACCWEIT 1 their points equal their accesses, so
// 100 and 101 show which comparison is ">" and which ">=", and two rules share flag 5 to show that
// the later one decides.
TEST(UprankRules, ExplainShowsEachRuleWithItsNumbers) {
  Board b("#ACCWEIT\r\n1\r\n#DLFLG\r\n2\r\n#MINPOINT\r\n100\r\n#L1FLG\r\n5\r\n#L1POINT\r\n100\r\n#L2FLG\r\n5\r\n"
          "#L2POINT\r\n200\r\n#GUESTFLG\r\n200\r\n#AGEFLG\r\n6\r\n#AGE\r\n25\r\n",
          {UserSpec{.id = "P100", .access = 100}, UserSpec{.id = "p101", .access = 101},
           UserSpec{.id = "BIT14", .access = 150, .flags = 0x4001}, UserSpec{.id = "P150", .access = 150}},
          std::vector<test::PersonSpec>{{}, {}, {}, {.birthday = "70/03/07"}});
  // The day on which somebody born 70/03/07 turns 25. P150 has that birthday; the others have
  // 70/03/08 and are still 24.
  const char* frozen = "1995-03-07 09:05:01";
  test::RunResult r = test::RunUprank(b.dir, frozen, {"--explain", "P101"});  // letter case aside
  EXPECT_EQ(r.status, 0) << r.err;
  // The ID is shown as the user file spells it, not as it was asked for. Rule 4 sets bit 5 as 101
  // >= 100, then rule 5 clears it as 101 < 200, so the new word keeps just bit 0, which was there,
  // and bit 2 from rule 2.
  EXPECT_EQ(r.out, kBanner +
                       "User p101 (Operator), record 2 of the user file\r\n"
                       "  points: 101 accesses x #ACCWEIT 1 + 0 posts x #POSTWEIT 0 + 0 uploads x #ULWEIT 0 - 0 "
                       "downloads x #DLWEIT 0 = 101\r\n"
                       "  flags [O-------:--------]: active (not excluded, flag word not 0)\r\n"
                       "  rule 1 #UPLFLG 255: off\r\n"
                       "  rule 2 #DLFLG 2: points 101 > #MINPOINT 100: yes -> bit 2 set\r\n"
                       "  rule 3 #PROFFLG 255: off\r\n"
                       "  rule 4 #L1FLG 5: points 101 >= #L1POINT 100: yes -> bit 5 set\r\n"
                       "  rule 5 #L2FLG 5: points 101 >= #L2POINT 200: no -> bit 5 cleared\r\n"
                       "  rule 6 #L3FLG 255: off\r\n"
                       "  rule 7 #L4FLG 255: off\r\n"
                       "  rule 8 #L5FLG 255: off\r\n"
                       "  rule 9 #POSTFLG 255: off\r\n"
                       "  rule 10 #ACCESSFLG 255: off\r\n"
                       "  rule 11 #AGEFLG 6: age 24 (birthday 70/03/08) >= #AGE 25: no -> bit 6 cleared\r\n"
                       "  old [O-------:--------] -> new [O-O-----:--------]\r\n");
  // Exactly 100 points fail rule 2, which asks for more than #MINPOINT, while #L1POINT is met by
  // an equal number.
  r = test::RunUprank(b.dir, frozen, {"--explain", "P100"});
  EXPECT_NE(r.out.find("  rule 2 #DLFLG 2: points 100 > #MINPOINT 100: no -> bit 2 cleared\r\n"), std::string::npos);
  // 150 points would pass rule 2, so the unchanged word shows that the exclusion comes before the
  // rules.
  r = test::RunUprank(b.dir, frozen, {"--explain", "BIT14"});
  EXPECT_NE(r.out.find("  flags [O-------:------O-]: excluded by bit 14\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  rule 2 #DLFLG 2: does not apply (the user is left alone)\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("  old [O-------:------O-] -> new [O-------:------O-]\r\n"), std::string::npos);
  r = test::RunUprank(b.dir, frozen, {"--explain", "P150"});
  EXPECT_NE(r.out.find("active (not excluded, flag word not 0)"), std::string::npos);  // #GUESTFLG 200 takes no part
  EXPECT_NE(r.out.find("  rule 11 #AGEFLG 6: age 25 (birthday 70/03/07) >= #AGE 25: yes -> bit 6 set\r\n"),
            std::string::npos)
      << r.out;
  // Bits 0, 2 and 6: rule 2 and the age rule set theirs, and bit 5 is off again because 150 is
  // below #L2POINT 200.
  EXPECT_NE(r.out.find("-> new [O-O---O-:--------]\r\n"), std::string::npos) << r.out;
  // The profile looked for, where there is none.
  Board p("#PROFFLG\r\n4\r\n", {UserSpec{.id = "NOPROF"}});
  // The folder is there and empty, so the answer is about the missing profile and not about a
  // missing folder. The file name in it comes from the stored ID, NOPROF, not from the "noprof"
  // asked for.
  test::MakeDirs(p / "profile");
  r = test::RunUprank(p.dir, frozen, {"--explain", "noprof"});
  EXPECT_NE(r.out.find("  rule 3 #PROFFLG 4: no profile found (looked for profile/NOPROF.PRF, any letter case): no "
                       "-> bit 4 cleared\r\n"),
            std::string::npos)
      << r.out;
  // Nobody of that ID: status 1; nothing written either way.
  r = test::RunUprank(b.dir, frozen, {"--explain", "NOBODY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  // Stands for all the --explain runs on this board so far, the ones that found their user too.
  EXPECT_FALSE(test::Exists(b / "user.new"));
  // Explaining and installing exclude each other: a usage error, 64, as for other options that do
  // not go together.
  EXPECT_EQ(test::RunUprank(b.dir, frozen, {"--explain", "P100", "--install"}).status, 64);
}

}  // namespace

namespace {

// IDs are compared without regard to letter case, since the notices and profiles are files named
// after them. A group is named in the spelling of its first record, and the groups come in the
// order of those records: SYSOP from record 1, then u3 from record 4.
TEST(UprankRules, SharedIdsAreCountedByTheSummaryAndWarnedByADryRun) {
  Board b("#ACCWEIT\r\n1\r\n", {UserSpec{}, UserSpec{.id = "U2"}, UserSpec{.id = "sysop"}, UserSpec{.id = "u3"},
                                 UserSpec{.id = "SysOp"}, UserSpec{.id = "U3"}});
  const std::string shared =
      "the ID SYSOP is shared by 3 users (records 1 3 5): their notices and profiles are one file\r\n";
  const std::string u3 = "the ID u3 is shared by 2 users (records 4 6): their notices and profiles are one file\r\n";
  test::RunResult r = test::RunUprank(b.dir, "", {"--summary"});
  EXPECT_EQ(r.status, 0) << r.err;
  // In the summary the lines are indented by two blanks and follow each other directly; the status
  // stays 0, as sharing an ID is no error.
  EXPECT_NE(r.err.find("  " + shared + "  " + u3), std::string::npos) << r.err;
  r = test::RunUprank(b.dir, "", {"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The dry run names the user file before each warning, and the whole stream is compared, so
  // nothing else may be said.
  EXPECT_EQ(r.err, "others/user.dat: warning: " + shared + "others/user.dat: warning: " + u3 +
                       "uprank: dry run: nothing was written\r\n");
  // A board of distinct IDs says nothing of them.
  Board distinct("#ACCWEIT\r\n1\r\n", {UserSpec{}, UserSpec{.id = "U2"}});
  EXPECT_EQ(test::RunUprank(distinct.dir, "", {"--dry-run"}).err, "uprank: dry run: nothing was written\r\n");
}

}  // namespace
