// --summary as the program runs it: the three logs of the catch summary's
// fixture summed up on standard output, the lines fitted to 80 columns, and
// the refusals of --export.
#include "companions/summary_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "support/started_program.h"
#include "support/test_files.h"

namespace qf {
namespace {

using test::Started;

// LC_ALL for the programs started while the object lives.
struct LocaleOfPrograms {
  explicit LocaleOfPrograms(const char* locale) {
    const char* was = std::getenv("LC_ALL");
    if (was != nullptr) saved = was;
    hadOne = was != nullptr;
    ::setenv("LC_ALL", locale, 1);
  }
  ~LocaleOfPrograms() {
    if (hadOne) ::setenv("LC_ALL", saved.c_str(), 1);
    else ::unsetenv("LC_ALL");
  }
  std::string saved;
  bool hadOne = false;
};

struct SummaryRun {
  int status = -1;
  std::string out, err;
};

// qfconvert --summary operands... in locale, its report read through a pipe.
SummaryRun summaryOf(const std::vector<std::string>& operands, const char* locale = "C.UTF-8") {
  test::TempDir scratch;
  LocaleOfPrograms env(locale);
  std::vector<std::string> args = {"--summary"};
  args.insert(args.end(), operands.begin(), operands.end());
  Started run(args, scratch.file("err"));
  SummaryRun ran;
  ran.out = run.readAll();
  ran.status = run.status();
  ran.err = test::readText(scratch.file("err"));
  return ran;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns a line of UTF-8 takes on a terminal.
int displayColumns(const std::string& line) {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::wstring wide(line.size() + 1, L'\0');
  std::size_t n = std::mbstowcs(wide.data(), line.c_str(), wide.size());
  int columns = n == static_cast<std::size_t>(-1) ? -1 : ::wcswidth(wide.c_str(), n);
  std::setlocale(LC_CTYPE, saved.c_str());
  return columns;
}

void expectFitted(const std::string& text) {
  for (const std::string& line : linesOf(text)) {
    int columns = displayColumns(line);
    EXPECT_GE(columns, 0) << "no escape left out, no control sent: " << line;
    EXPECT_LE(columns, 80) << line;
  }
}

// Worked out by hand from the fixture (see catch_summary_test.cpp for each
// number's records).
const char* const kFixtureSummary = R"(Catch summary of 3 logs, 13 records
  Days from 1989-04-01 to 1991-06-23
  Lengths in inches, weights in pounds (the system most values read carry)

What was read
  BASS90.DAT: 4 records
    dates: day first, decided by its dates
    bare lengths: centimetres, as most of its values with a unit
    bare weights: kilograms, as most of its values with a unit
  LAKE91.DAT: 5 records
    dates: month first, decided by its dates
    bare lengths: inches, as most of its values with a unit
    bare weights: pounds, as most of its values with a unit
  TROUT89.DAT: 4 records
    dates: month first, assumed
    bare lengths: inches, as most of its values with a unit
    bare weights: not read, as two units are carried equally often

By species, lengths in in and weights in lb
  SPECIES          ENTRIES  FISH  LONGEST  HEAVIEST  FIRST DAY   LAST DAY
  Walleye                7    11       24      3.13  1989-05-20  1991-06-02
    longest 24 in: TROUT89.DAT record 2, 1989-05-20, ANN LAKE, Whitewater bend
    heaviest 3.13 lb: LAKE91.DAT record 1, 1991-05-11, Ann Lake, North bar
  Brook trout            2     5       15       0.5  1989-04-01  1989-04-01
    longest 15 in: TROUT89.DAT record 1, 1989-04-01, Tom, Upper Kinni
    heaviest 0.5 lb: TROUT89.DAT record 1, 1989-04-01, Tom, Upper Kinni
  Largemouth bass        2     3    18.11      4.41  1990-06-25  1990-06-25
    longest 18.11 in: BASS90.DAT record 1, 1990-06-25, Joe, Lily pads
    heaviest 4.41 lb: BASS90.DAT record 3, date not read, Joe, Dock
  (none)                 1     2       10
    longest 10 in: TROUT89.DAT record 4, date not read, Tom
  Yellow perch           1    23       11      0.75  1991-06-23  1991-06-23
    longest 11 in: LAKE91.DAT record 4, 1991-06-23, Tom, Weed line
    heaviest 0.75 lb: LAKE91.DAT record 4, 1991-06-23, Tom, Weed line

Entries by year and species
  1: Walleye
  2: Brook trout
  3: Largemouth bass
  4: (none)
  5: Yellow perch
  YEAR  1  2  3  4  5  (other)
  1989  1  1  0  0  0        0
  1990  2  0  1  0  0        0
  1991  3  0  0  0  1        0

Entries by month
  MONTH      ENTRIES  FISH
  January          0     0
  February         0     0
  March            0     0
  April            1     5
  May              4     8
  June             3    27
  July             1     2
  August           0     0
  September        0     0
  October          0     0
  November         0     0
  December         0     0

Lures of each species, the 3 with most entries
  SPECIES          LURE         ENTRIES
  Walleye          Jig                6
                   Shad Rap           1
  Brook trout      (none)             1
                   Dry fly            1
  Largemouth bass  Spinnerbait        2
  (none)           Dry fly            1
  Yellow perch     Jig                1

By angler
  ANGLER    ENTRIES  FISH  SPECIES
  Ann Lake        5     8        1
  Tom             5    31        4
  Joe             3     5        2

Not read: texts no fact was read from
  FIELD          READ  EMPTY  NOT READ
  DATE              9      1         3
  LENGTH           10      1         2
  WEIGHT            8      3         2
  NUMBER CAUGHT    10      2         1
  DATE, 3 not read:
    TEXT        LOG          RECORD
    13/13/1990  BASS90.DAT        3
    02/30/1989  TROUT89.DAT       3
    11 May      TROUT89.DAT       4
  LENGTH, 2 not read:
    TEXT      LOG         RECORD
    18-20 in  BASS90.DAT       4
    big       LAKE91.DAT       3
  WEIGHT, 2 not read:
    TEXT     LOG         RECORD
    3-17     BASS90.DAT       4
    big one  LAKE91.DAT       5
  NUMBER CAUGHT, 1 not read:
    TEXT  LOG         RECORD
    x     BASS90.DAT       3
)";

TEST(SummaryReport, TheFixtureIsSummedUpInEightyColumns) {
  test::TempDir dir;
  test::placeSummaryLogs(dir.path);
  SummaryRun ran = summaryOf({dir.path});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, kFixtureSummary);
  expectFitted(ran.out);
  // The logs named one by one, in the folder's order, say the same.
  SummaryRun files = summaryOf({dir.file("BASS90.DAT"), dir.file("LAKE91.DAT"), dir.file("TROUT89.DAT")});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out, kFixtureSummary);
}

// A name too long for its place is cut, ending in an ellipsis of the
// locale; a record's bytes show as their code page 437 glyphs, escaped as
// the locale needs.
TEST(SummaryReport, LongNamesAreCutAndGlyphsEscapedForTheLocale) {
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  bool haveUtf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::setlocale(LC_CTYPE, saved.c_str());
  if (!haveUtf8) GTEST_SKIP() << "no locale C.UTF-8";
  test::TempDir dir;
  const std::string longName = std::string(20, 'L') + "\xc3\x85" + std::string(80, 'x') + ".DAT";  // Å
  OldCatchRecord record{};
  assign(record.date, "13/13/1991");  // not read: a sample with its log
  assign(record.species, std::string("P\x94rch \x1b[2J", 10));  // ö, and ESC, code page 437's arrow glyph
  assign(record.whereCaught, std::string(37, 'W'));
  assign(record.length, "12 in");
  test::writeBytes(dir.file(longName), test::oldLog({record}));
  test::setStamp(dir.file(longName), 1993, 8, 1);

  SummaryRun utf8 = summaryOf({dir.path});
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  expectFitted(utf8.out);
  // The name in 40 columns, the ellipsis one of them.
  const std::string cut = std::string(20, 'L') + "\xc3\x85" + std::string(18, 'x');
  EXPECT_NE(utf8.out.find("\n  " + cut + "\xe2\x80\xa6: 1 record\n"), std::string::npos) << utf8.out;
  EXPECT_NE(utf8.out.find("    13/13/1991  " + cut), std::string::npos) << "the sample's log, cut" << utf8.out;
  EXPECT_NE(utf8.out.find("P\xc3\xb6rch \xe2\x86\x90[2J"), std::string::npos) << utf8.out;
  EXPECT_EQ(utf8.out.find('\x1b'), std::string::npos);

  SummaryRun plain = summaryOf({dir.path}, "C");
  EXPECT_EQ(plain.status, 0) << plain.err;
  expectFitted(plain.out);
  EXPECT_NE(plain.out.find("P\\xc3\\xb6rch \\xe2\\x86\\x90[2J"), std::string::npos) << plain.out;
  // Å as its two escapes, 8 columns.
  EXPECT_NE(plain.out.find("\n  " + std::string(20, 'L') + "\\xc3\\x85" + std::string(9, 'x') + "...: 1 record\n"),
            std::string::npos)
      << plain.out;
  for (char c : plain.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "every other byte escaped";
}

// A backup alone in a folder is read in place of its log, as --export reads
// it, and the note says what it was read for.
TEST(SummaryReport, ABackupAloneIsSummedUpInPlaceOfItsLog) {
  test::TempDir dir;
  test::writeBytes(dir.file("CATCH91.OLD"), test::oldFile(3));
  SummaryRun ran = summaryOf({dir.path});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err,
            "qfconvert: " + dir.file("CATCH91.DAT") + ": not converted: no new file; summed up from CATCH91.OLD\n");
  EXPECT_EQ(ran.out.rfind("Catch summary of 1 log, 3 records\n", 0), 0u) << ran.out;
}

// The operands --export refuses, --summary refuses the same way.
TEST(SummaryReport, OperandsAreRefusedAsExportRefusesThem) {
  test::TempDir dir;
  test::writeBytes(dir.file("NOTES.TXT"), {'n', 'o'});
  std::filesystem::create_directory(dir.file("empty"));
  struct Case {
    std::string operand;
    int status;
    std::string err;
  } cases[] = {
      {dir.file("NOTES.TXT"), kNotALogStatus,
       "qfconvert: " + dir.file("NOTES.TXT") + ": This file is not a QUILLFIN compatible file.\n"},
      {dir.file("empty"), kNoLogStatus, "qfconvert: no catch log to sum up in " + dir.file("empty") + "\n"},
  };
  for (const Case& c : cases) {
    SummaryRun ran = summaryOf({c.operand});
    EXPECT_EQ(ran.status, c.status) << c.operand;
    EXPECT_EQ(ran.out, "") << c.operand;
    EXPECT_EQ(ran.err, c.err);
  }
}

}  // namespace
}  // namespace qf
