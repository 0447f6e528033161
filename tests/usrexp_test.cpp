// SPDX-License-Identifier: MIT
// The real usrexp in a temporary directory: the exact CSV bytes, its mode,
// and its failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/csv_reader.h"
#include "tests/test_support.h"

namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// All twelve column names are quoted here, though rows leave the four numeric columns bare. Tests
// compare whole files against this text, so column order and the closing CR LF are part of what
// they pin.
const std::string kHeader =
    "\"ID\",\"Handle\",\"Password\",\"Access\",\"Post\",\"UpLoad\",\"DownLoad\",\"Name\",\"Phone\","
    "\"Address\",\"Birthday\",\"Occup\"\r\n";


// The inputs are stored under mixed-case names, yet the run has to find both.
TEST(Usrexp, WritesTheHeaderAndOneQuotedLinePerUser) {
  TempDir dir;
  test::UserSpec a;
  a.id = "SYSOP";
  a.handle = "Bob \"the\" Man";
  // Set to something recognisable so that the empty third field in the expected row proves the
  // password is withheld, not merely blank in the input.
  a.password = "never-exported";
  a.access = 65535;
  a.post = 1;
  a.upload = 0;
  a.download = 42;
  test::UserSpec b;
  b.id = "U2";
  b.handle = "a,b";
  // The second byte of \x95\x5C has the value of an ASCII backslash, and a comma follows it, so
  // the address shows that neither is escaped, dropped or taken as a field's end.
  test::PersonSpec p1{.name = "\x8E\x52\x93\x63 \x91\xBE\x98\x59", .phone = "03-1", .address = "\x95\x5C, Tokyo",
                      .birthday = "70/03/08", .occup = "\x89\xEF\x8E\xD0\x88\xF5"};
  test::PersonSpec p2{.name = "", .phone = "", .address = "", .birthday = "", .occup = ""};
  // The two inputs share only the owner's bits: 0640 & 0604 is 0600, the mode expected of the
  // export below.
  WriteFile(dir / "USER.DAT", test::UserFile({a, b}), 0640);
  WriteFile(dir / "Person.Dat", test::PersonFile({p1, p2, p1}), 0604);  // one extra record
  test::RunResult r = test::RunUsrexp(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // A quote inside a field is doubled, so Bob "the" Man becomes "Bob ""the"" Man". The numbers
  // stay unquoted, and 65535 is the largest a 16-bit access level can hold.
  const std::string line1 = "\"SYSOP\",\"Bob \"\"the\"\" Man\",\"\",65535,1,0,42,\"\x8E\x52\x93\x63 \x91\xBE\x98\x59\","
                            "\"03-1\",\"\x95\x5C, Tokyo\",\"70/03/08\",\"\x89\xEF\x8E\xD0\x88\xF5\"";
  const std::string line2 = "\"U2\",\"a,b\",\"\",0,0,0,0,\"\",\"\",\"\",\"\",\"\"";
  EXPECT_EQ(ReadFile(dir / "userlist.csv"), kHeader + line1 + "\r\n" + line2 + "\r\n");
  // Reading the line back shows that the quoting can be undone: the comma in the address must not
  // make a thirteenth field.
  std::vector<std::string> fields = test::ParseCsvLine(line1);
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[1], "Bob \"the\" Man");
  EXPECT_EQ(fields[2], "");
  EXPECT_EQ(fields[9], "\x95\x5C, Tokyo");
  EXPECT_EQ(test::ParseCsvLine(line2).size(), 12u);
  EXPECT_EQ(test::ModeOf(dir / "userlist.csv"), 0600u);  // only what both inputs allow, and owner-writable
}

// With no users, the single person record is surplus and gives no row. The mode is 0444 & 0444
// with the owner's write bit added, 0644; the old export's 0666 does not survive.
TEST(Usrexp, EmptyUserFileGivesTheHeaderOnly) {
  TempDir dir;
  WriteFile(dir / "user.dat", "", 0444);
  WriteFile(dir / "person.dat", test::PersonFile({{}}), 0444);
  WriteFile(dir / "userlist.csv", "an older, longer export\r\n", 0666);
  ASSERT_EQ(test::RunUsrexp(dir).status, 0);
  EXPECT_EQ(ReadFile(dir / "userlist.csv"), kHeader);
  // Read-only inputs (as uprank leaves a user file during its run) still give
  // an export its owner can write again next time.
  EXPECT_EQ(test::ModeOf(dir / "userlist.csv"), 0644u);
  // The second run meets the export the first one left and must be able to replace it.
  ASSERT_EQ(test::RunUsrexp(dir).status, 0);
}

TEST(Usrexp, FailuresStopWithTheirMessageAndStatus) {
  const std::string users = test::UserFile({{}, {}});
  struct Case {
    const char* what;
    // short_persons matters only together with with_persons, and link_output needs with_users,
    // since the link is made to that file.
    bool with_users, with_persons, short_persons, link_output;
    std::string err;
    int status;
  } cases[] = {
      {"missing user file", false, true, false, false, "\auser.dat not found.\r\n  user.dat: No such file or directory\r\n", 2},
      {"missing person file", true, false, false, false, "\aperson.dat not found.\r\n  person.dat: No such file or directory\r\n", 2},
      {"short person file", true, true, true, false, "\a\r\nInvalid file format\r\n  person.dat: 1 record; the user file has 2\r\n", 100},
      {"export linked to the user file", true, true, false, true,
       "\a\r\nFile access denied\r\n  userlist.csv: the same file as user.dat\r\n", 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.with_users) WriteFile(dir / "user.dat", users);
    if (c.with_persons)
      WriteFile(dir / "person.dat", test::PersonFile(std::vector<test::PersonSpec>(c.short_persons ? 1 : 2)));
    // A hard link gives one file two names, so comparing names would not reveal it; writing the
    // export through it would overwrite the users.
    if (c.link_output) {
      ASSERT_EQ(link((dir / "user.dat").c_str(), (dir / "userlist.csv").c_str()), 0);
    }
    test::RunResult r = test::RunUsrexp(dir);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    if (c.with_users) {
      EXPECT_EQ(ReadFile(dir / "user.dat"), users) << c.what;
    }
    // In the linked case the name exists because the test made it, so its absence can't be asked
    // for there.
    if (!c.link_output) {
      // Only a whole export takes the name.
      EXPECT_FALSE(test::Exists(dir / "userlist.csv")) << c.what;
    }
  }
}

// On a case-sensitive file system person.dat would be a new file beside PERSON.DAT, so a plain
// check for the same existing file would miss it. The refusal has to hold for other spellings and
// for a path with ./ in front.
TEST(Usrexp, AnExportNeverTakesTheNameOfAnInputInAnyLetterCase) {
  for (const char* output : {"person.dat", "PERSON.DAT", "User.Dat", "./person.dat"}) {
    TempDir dir;
    const std::string users = test::UserFile({{}}), persons = test::PersonFile({{}});
    WriteFile(dir / "USER.DAT", users);
    WriteFile(dir / "PERSON.DAT", persons);
    test::RunResult r = test::Run({test::UsrexpBinary(), "-o", output}, dir.path);
    EXPECT_EQ(r.status, 5) << output;
    // The message quotes the output as it was typed but names the input in lower case. Only
    // User.Dat begins with a capital U; PERSON.DAT falls to the other branch.
    const std::string as = output[0] == 'U' ? "user.dat" : "person.dat";
    EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  " + std::string(output) + ": the same file as " + as + "\r\n");
    EXPECT_EQ(ReadFile(dir / "USER.DAT"), users);
    EXPECT_EQ(ReadFile(dir / "PERSON.DAT"), persons);
    EXPECT_EQ(test::Run({"sh", "-c", "ls | wc -l"}, dir.path).out, "2\n") << output;  // no second name made
  }
}

TEST(Usrexp, AnExportOnAReadOnlyFileSystemIsWriteProtected) {
  TempDir dir;
  test::MakeDirs(dir / "data");
  WriteFile(dir / "data/user.dat", test::UserFile({{}}));
  WriteFile(dir / "data/person.dat", test::PersonFile({{}}));
  // The inputs seen through a read-only bind mount, in a private namespace.
  test::RunResult r;
  // The command changes into ro first because usrexp looks for its inputs, and puts its export, in
  // the current directory.
  if (!test::RunOnReadOnlyMount(dir, "sh -c 'cd ro && exec " + test::UsrexpBinary() + "'", &r, "data"))
    GTEST_SKIP() << "no private read-only mounts here";
  EXPECT_EQ(r.status, 150);
  EXPECT_EQ(r.err, "\a\r\nDisk is write-protected\r\n  userlist.csv: Read-only file system\r\n");
  EXPECT_FALSE(test::Exists(dir / "data/userlist.csv"));
}

}  // namespace

namespace {

TEST(Usrexp, ASecondExportAtTheSameTimeChangesNothing) {
  TempDir dir;
  WriteFile(dir / "user.dat", test::UserFile({{}}));
  WriteFile(dir / "person.dat", test::PersonFile({{}}));
  WriteFile(dir / "userlist.csv", "the first run's export\r\n");
  // flock(1) holds userlist.csv locked, as a first run would, while usrexp runs.
  test::RunResult r = test::Run({"flock", "userlist.csv", test::UsrexpBinary()}, dir.path);
  // flock(1) passes on the exit status of the command it ran, so this 5 is usrexp's own. The lock
  // must be noticed before the old export is touched, or its bytes would not survive.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "\a\r\nFile access denied\r\n  userlist.csv: locked by another run\r\n");
  EXPECT_EQ(ReadFile(dir / "userlist.csv"), "the first run's export\r\n");
}

// A board large enough for the helpers that make the lines ahead: the same
// status, messages and bytes as with no helper thread (UPRANK_THREADS=1), also where the
// person file ends early or inside a record, and in each output form.
TEST(Usrexp, ALargeBoardExportsAsOnOneProcessor) {
  constexpr int kUsers = 6000;
  std::vector<test::UserSpec> users(kUsers);
  std::vector<test::PersonSpec> persons(kUsers);
  // The patterns repeat every 5, 7 and 30 users, so neighbouring rows differ in length and
  // quoting, and rows put together in the wrong order would change the bytes. User 10, for one,
  // gets the handle say "hi", 10 and a ten-letter name.
  for (int i = 0; i < kUsers; ++i) {
    users[i].id = test::Numbered("U", i);
    users[i].handle = i % 5 == 0 ? "say \"hi\", " + std::to_string(i) : "H" + std::to_string(i);
    users[i].access = static_cast<uint16_t>(i);
    persons[i].name = std::string(static_cast<size_t>(i % 30), 'n');
    persons[i].address = i % 7 == 0 ? "\x95\x5C, Tokyo" : "Osaka";
  }
  const std::string user_bytes = test::UserFile(users), person_bytes = test::PersonFile(persons);
  struct Case {
    const char* what;
    // How much of the person file is kept. At 186 bytes a record, cutting 186 * 900 leaves 5100
    // whole records, hence 5101 lines with the header; cutting 100 leaves 86 bytes of the last
    // record.
    size_t person_bytes;
    std::vector<std::string> args;
    int status;
    long lines;  // on standard output, the header's included
  } cases[] = {
      {"a whole board", person_bytes.size(), {}, 0, 0},
      {"to standard output", person_bytes.size(), {"-o", "-"}, 0, 1 + kUsers},
      {"in UTF-8", person_bytes.size(), {"--utf8"}, 0, 0},
      // No line is made of the user whose person record is missing.
      {"a person file that ends early", person_bytes.size() - 186 * 900, {"-o", "-"}, 100, 1 + kUsers - 900},
      {"a person file that ends inside a record", person_bytes.size() - 100, {}, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "user.dat", user_bytes, 0640);
    WriteFile(dir / "person.dat", person_bytes.substr(0, c.person_bytes), 0640);
    std::vector<std::string> argv = {test::UsrexpBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // env sets the variable for this one run, leaving the later run with its default number of
    // threads.
    std::vector<std::string> alone_argv = {"env", "UPRANK_THREADS=1"};
    alone_argv.insert(alone_argv.end(), argv.begin(), argv.end());
    const test::RunResult alone = test::Run(alone_argv, dir.path);
    // A missing export reads as empty text, so a failing case compares equal when neither run
    // leaves a file.
    const std::string alone_csv = test::Exists(dir / "userlist.csv") ? ReadFile(dir / "userlist.csv") : "";
    // Without this the second run would start from a different directory, and the first run's
    // export could pass for its own.
    std::remove((dir / "userlist.csv").c_str());
    const test::RunResult spread = test::Run(argv, dir.path);
    const std::string csv = test::Exists(dir / "userlist.csv") ? ReadFile(dir / "userlist.csv") : "";
    // Only the single-threaded run is held against the table's status; the other is held against
    // that run, messages and bytes included.
    EXPECT_EQ(alone.status, c.status) << alone.err;
    EXPECT_EQ(spread.status, alone.status);
    EXPECT_EQ(spread.err, alone.err);
    EXPECT_TRUE(spread.out == alone.out);
    EXPECT_TRUE(csv == alone_csv);
    // Zero is expected where the export goes to userlist.csv, as standard output then stays empty.
    // The early-ending case still delivers its complete rows here despite status 100.
    EXPECT_EQ(std::count(spread.out.begin(), spread.out.end(), '\n'), c.lines);
  }
}

}  // namespace
