/*
 * Runs the log export against logs built in temporary folders and compares the resulting CSV text,
 * status and messages with values worked out in the tests. Nearly every test takes the same path:
 * write log bytes to disk, call exported(), then read the captured text back through readCsv into
 * rows of cells, where row 0 is the header. Expected cells come from the in-memory records through
 * the field layouts, from literal tables, or from csvCell itself where only the assembly of a row
 * is in question. Columns follow the new layout for old logs too, so a column number means the
 * same field in both. The later tests cover which files are read, skipped or refused, and when an
 * output file may be made.
 */
#include "companions/csv_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "companions/export_sources.h"
#include "companions/log_export.h"
#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/cp437.h"
#include "support/companion_report.h"
#include "support/csv_rows.h"
#include "support/test_files.h"

namespace qf {
namespace {

using test::Rows;
using test::readCsv;

// With an empty output the table comes back in the report's text, as on standard output; with a
// name it goes to that file and the text stays empty. The report also carries the status, the stop
// message, the host's detail line and what went to standard error, so one call lets a test check
// all of them.
test::Report exported(const std::vector<std::string>& files, const std::string& output = "") {
  return test::runReport([&](ReportOut& out) { return exportLogs(files, output, out); });
}

// Appends byte by byte, so a 0x00 in the list stays in the text, where a C string literal would
// end at it. The cast brings values above 0x7F into char with their bit pattern kept.
std::string bytesText(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text += static_cast<char>(b);
  return text;
}

// Two old records whose fields hold quotes, commas, line-break bytes,
// 0x00, 0x7F, formula starts and every byte 0x80-0xFF.
std::vector<OldCatchRecord> oddRecords() {
  OldCatchRecord a = test::sampleOldRecord(1), b = test::sampleOldRecord(2);
  assign(a.caughtBy, "Ann \"Eye\" Lake");
  assign(a.whereCaught, "North bar, Mille Lacs");
  assign(a.waterTemp, bytesText({'6', '4', 0xF8, 'F'}));  // 64°F
  assign(a.comments, bytesText({'d', 'u', 's', 'k', 10, 13, 'e', 'n', 'd'}));
  assign(a.lureColor, bytesText({0x00, 'x', 0x7F, 0x1F, '~', ' '}));
  std::string high;
  for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
  // The 128 bytes 0x80 to 0xFF are split over three fields of one record: 65 in comments
  // (0x80-0xC0), 37 in whereCaught (0xC1-0xE5) and the last 26 in lureType (0xE6-0xFF). Moving one
  // cut without the next would repeat or drop a byte.
  assign(b.comments, high.substr(0, 65));
  assign(b.whereCaught, high.substr(65, 37));
  assign(b.lureType, high.substr(102));
  assign(b.date, "=HYPERLINK(\"x\")");
  assign(b.species, "-Perch");
  // These two start with a sign but are plain numbers, so they must come out without the guard's
  // quote, unlike the date, the species and the count beside them.
  assign(b.length, "-5");
  assign(b.weight, "+1");
  assign(b.numberCaught, "@2");
  b.depth.length = 200;  // more than its 9 characters: the capacity counts
  return {a, b};
}

// What a cell must read back as: the field's counted text as glyphs, with
// the leading quote of the few that the guard marks.
std::string expectedCell(TextView view) {
  // The marked texts are written out here instead of being asked of csvCell, so a change in the
  // guard cannot change the expectation with it. A new formula-like text in the test records needs
  // an entry here, or its cell is expected unmarked. The lookup is made on the glyphs, after the
  // conversion to UTF-8.
  static const std::map<std::string, std::string> marked = {
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"}, {"-Perch", "'-Perch"}, {"@2", "'@2"}, {"=1+1", "'=1+1"}};
  std::string text = cp437ToUtf8(view.text());
  auto found = marked.find(text);
  return found == marked.end() ? text : found->second;
}

TEST(CsvExport, BothLayoutsReadBackCellForCell) {
  std::vector<OldCatchRecord> records = oddRecords();
  std::vector<std::uint8_t> oldLog, newLog;
  std::vector<NewCatchRecord> converted;
  for (const OldCatchRecord& r : records) {
    OldRecordBytes o = encodeOld(r);
    oldLog.insert(oldLog.end(), o.begin(), o.end());
    // Tide and comments3 are set after the conversion, so their texts are in the new log only. The
    // guard and the quoting are thereby also tried on values that did not come from the old
    // record.
    NewCatchRecord n = convertRecord(r);
    assign(n.tide, "Ebb, \"low\"");
    assign(n.comments3, "=1+1");
    converted.push_back(n);
    NewRecordBytes nb = encodeNew(n);
    newLog.insert(newLog.end(), nb.begin(), nb.end());
  }
  test::TempDir dir;
  test::writeBytes(dir.file("OLD.DAT"), oldLog);
  test::writeBytes(dir.file("NEW.DAT"), newLog);
  for (bool isNew : {false, true}) {
    test::Report report = exported({dir.file(isNew ? "NEW.DAT" : "OLD.DAT")});
    ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
    Rows rows = readCsv(report.text);
    ASSERT_EQ(rows.size(), 3u) << isNew;
    EXPECT_EQ(rows[0], test::kRecordLabels);
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(rows[k + 1].size(), kNewLayout.size()) << isNew << " record " << k;
      for (std::size_t i = 0; i < kNewLayout.size(); ++i) {
        const auto& field = kNewLayout[i];
        std::string expected;
        if (isNew) expected = expectedCell(field.view(converted[k]));
        // An added field has no source in an old record, so expected stays empty for it and the
        // cell must be there but hold nothing. For the others, from is the index of the source
        // field in the old layout.
        if (!isNew && !field.added())
          expected = expectedCell(kOldLayout[static_cast<std::size_t>(field.from)].view(records[k]));
        EXPECT_EQ(rows[k + 1][i], expected) << isNew << " record " << k << " " << field.name;
      }
    }
    // A few cells as a reader sees them.
    EXPECT_EQ(rows[1][1], "Ann \"Eye\" Lake");
    EXPECT_EQ(rows[1][12], "64\u00b0F");
    // Bytes 10 and 13 inside a field are characters of the DOS set, not line ends: they come out
    // as two glyphs, so this cell holds no real line break and the record stays on one line.
    EXPECT_EQ(rows[1][20], "dusk\u25d9\u266aend");
    EXPECT_EQ(rows[1][8], " x\u2302\u25bc~ ") << "0x00 a space, 0x7F the house";
    EXPECT_EQ(rows[2][0], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(rows[2][3], "-5");
    EXPECT_EQ(rows[2][19], "18 ft    ") << "the depth's nine characters, not its length byte's 200";
    EXPECT_EQ(rows[1][18], isNew ? "Ebb, \"low\"" : "") << "an added field of an old record is empty";
    // Looks at the raw text, because readCsv has already undone the quoting in rows. The commas on
    // both sides show that the quotes enclose the whole cell.
    EXPECT_NE(report.text.find(",\"Ann \"\"Eye\"\" Lake\","), std::string::npos) << "quoted, quotes doubled";
  }
}

// A cell a spreadsheet would run gets a leading '; a plain number does not.
struct GuardCase {
  // The bytes as stored in the record, in code page 437; written is the UTF-8 cell after reading
  // back, without CSV quoting. That is why the byte 0xF8 on one side stands against a degree sign
  // on the other.
  const char* cell;
  const char* written;
};
// The table fixes the rule: a first = or @ is marked, and a first + or - is marked unless digits
// with at most one point make up the rest. So -.5 and -5. pass, while - and +. lack a digit and
// -1.2.3 has a point too many. An exponent passes without a sign (1e5) but not with one (-1e5).
// Only the first character starts the check, so a=b, 3-4 and a formula after a space stay as they
// are.
const GuardCase kGuardCases[] = {
    {"-5", "-5"},
    {"+5", "+5"},
    {"-.5", "-.5"},
    {"3.25", "3.25"},
    {"-5.", "-5."},
    {"1e5", "1e5"},
    {"-1e5", "'-1e5"},
    {"-5%", "'-5%"},
    {"+5 lb", "'+5 lb"},
    {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
    {"-NW wind", "'-NW wind"},
    {"=1+1", "'=1+1"},
    {"@SUM(A1)", "'@SUM(A1)"},
    {"=a,b", "'=a,b"},
    {"-1.2.3", "'-1.2.3"},
    {"--5", "'--5"},
    {"+-5", "'+-5"},
    {"-", "'-"},
    {"+.", "'+."},
    {"- 5", "'- 5"},
    {"-5\xF8", "'-5\u00b0"},
    {"a=b", "a=b"},
    {"3-4", "3-4"},
    {" =1", " =1"},
    {"", ""},
};

TEST(CsvExport, TheGuardMarksFormulasAndNothingMore) {
  std::vector<OldCatchRecord> records;
  // Each case gets a record of its own with the text in comments, which is column 20, so one
  // export tries the whole table and case k is found in row k + 1, after the header.
  for (const GuardCase& c : kGuardCases) {
    OldCatchRecord r = test::sampleOldRecord(1);
    assign(r.comments, c.cell);
    records.push_back(r);
  }
  test::TempDir dir;
  test::writeBytes(dir.file("LOG.DAT"), test::oldLog(records));
  test::Report report = exported({dir.file("LOG.DAT")});
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
  Rows rows = readCsv(report.text);
  ASSERT_EQ(rows.size(), std::size(kGuardCases) + 1);
  for (std::size_t k = 0; k < std::size(kGuardCases); ++k)
    EXPECT_EQ(rows[k + 1][20], kGuardCases[k].written) << kGuardCases[k].cell;
}

// Records of random bytes, lengths past their fields' capacities among
// them, texts mixed in that start as formulas or hold quotes, commas and
// line breaks: each row, byte for byte, is the record's cells as csvCell
// gives their glyphs, joined by commas.
// Where a column's field lies in a record of either layout; none for a
// field an old record lacks.
struct Place {
  // The offset is that of the field's length byte; the text starts one byte later. The capacity
  // counts text bytes only, so the field takes capacity + 1 bytes of the record.
  std::size_t offset = 0, capacity = 0;
  bool none = false;
};
// The column is always given by its new-layout field, whichever layout the record has. Asking
// added() before using from means that from serves as an index only for a field the old layout
// has.
Place placeOf(const FieldLayout<NewCatchRecord>& field, bool isNew) {
  if (isNew) return {field.offset, field.capacity};
  if (field.added()) return {0, 0, true};
  const auto& old = kOldLayout[static_cast<std::size_t>(field.from)];
  return {old.offset, old.capacity};
}

// Builds the row straight from the record's bytes, without decoding a record first. The length
// byte is limited to the capacity: a 200 in a field of 9 characters gives 9, so the next field's
// bytes are not read in. Since csvCell is used here, this checks how rows are put together, while
// the literal guard table checks what csvCell marks.
std::string expectedRow(const std::uint8_t* record, bool isNew) {
  std::string row;
  for (std::size_t i = 0; i < kNewLayout.size(); ++i) {
    Place place = placeOf(kNewLayout[i], isNew);
    // The comma comes before the test for a missing field, so a field the old layout lacks still
    // takes up its column as an empty cell.
    if (i > 0) row += ',';
    if (place.none) continue;
    std::size_t n = std::min<std::size_t>(record[place.offset], place.capacity);
    row += csvCell(cp437ToUtf8({reinterpret_cast<const char*>(record + place.offset + 1), n}));
  }
  return row + "\r\n";
}

TEST(CsvExport, EveryRowIsItsCellsAsCsvCellGivesThem) {
  const std::string texts[] = {"=1+1", "-5", "-5%", "+.5", "@x", "a,b", "\"q\"", "x\r\ny", "-", "", "3.25", "=\",\""};
  for (bool isNew : {false, true}) {
    const std::size_t size = isNew ? kNewRecordSize : kOldRecordSize;
    // Fixed seeds give the same log on each run, so a failure can be repeated. Adding or removing
    // a call to random() changes everything drawn after it.
    std::mt19937 random(isNew ? 7 : 11);
    // An old record is 410 bytes and a new one 564, and their lengths meet every 282 old or 205
    // new records. As 3001 is a multiple of neither 282 nor 205, the length alone settles the
    // layout, and random bytes that happen to look like marks cannot change it.
    std::vector<std::uint8_t> log(size * 3001);  // 3001 records: of neither length's multiple
    for (std::uint8_t& byte : log) byte = static_cast<std::uint8_t>(random());
    std::string expected;
    for (std::size_t at = 0; at < log.size(); at += size) {
      std::uint8_t* record = log.data() + at;
      for (const auto& field : kNewLayout) {
        Place place = placeOf(field, isNew);
        if (place.none) continue;
        std::uint8_t* at = record + place.offset;
        unsigned pick = random() % 4;
        if (pick == 0) {  // a text of the list
          const std::string& text = texts[random() % std::size(texts)];
          // Cuts the text to the field, since a longer one would run over the next field's length
          // byte. The bytes after n keep their random values, so a reader that ignored the length
          // byte would show them in the cell.
          std::size_t n = std::min(text.size(), place.capacity);
          std::memcpy(at + 1, text.data(), n);
          at[0] = static_cast<std::uint8_t>(n);
        } else if (pick == 1) {  // printable ASCII
          // Gives the codes 0x20 to 0x7E. The whole capacity is filled but the length byte below
          // is drawn from 0 to the capacity, so empty, part-filled and full fields all occur.
          for (std::size_t i = 1; i <= place.capacity; ++i) at[i] = static_cast<std::uint8_t>(' ' + random() % 95);
          at[0] = static_cast<std::uint8_t>(random() % (place.capacity + 1));
        }  // else random bytes, the length byte too
      }
      // Must follow the loop over the fields, which changes the record in place; the expected row
      // has to describe the bytes that are written to disk.
      expected += expectedRow(record, isNew);
    }
    test::TempDir dir;
    test::writeBytes(dir.file("LOG.DAT"), log);
    test::Report report = exported({dir.file("LOG.DAT")});
    ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
    std::size_t header = report.text.find("\r\n") + 2;
    // Compares in a single true-or-false check, so a failure names the layout instead of printing
    // two texts of 3001 rows. The header is left out by starting after its line end.
    EXPECT_TRUE(report.text.compare(header, std::string::npos, expected) == 0) << "new layout: " << isNew;
  }
}

TEST(CsvExport, TheLayoutIsJudgedByLengthThenByTheMarks) {
  // 282 old records are also 205 whole new-record windows.
  std::vector<std::uint8_t> both = test::oldFile(282), bothMarked = both;
  // Marks window 100 alone out of the windows 0 to 204, with a length byte of 1 and a space at
  // each of the four offsets. One marked window away from the start is enough to turn the whole
  // log from 282 old records into 205 new ones.
  for (std::size_t offset : {308u, 319u, 406u, 472u}) {
    bothMarked[100 * kNewRecordSize + offset] = 1;
    bothMarked[100 * kNewRecordSize + offset + 1] = ' ';
  }
  // The row count shows which layout was used as well as how much was read: the same length gives
  // 283 rows as old records and 206 as new ones. An empty log counts as old and still gives its
  // header, while a file of neither layout gives no row at all. The unmarked 564 bytes show that
  // marks are not needed where the length fits only the new layout.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    LogLayout layout;
    int status;
    std::size_t rows;  // the header included
  } cases[] = {
      {"new records only", test::convertedFile(test::oldFile(2)), LogLayout::converted, 0, 3},
      {"new records without marks", std::vector<std::uint8_t>(564, 'x'), LogLayout::converted, 0, 2},
      {"old records only", test::oldFile(3), LogLayout::old, 0, 4},
      {"both, no marks", both, LogLayout::old, 0, 283},
      {"both, a marked window", bothMarked, LogLayout::converted, 0, 206},
      {"empty", {}, LogLayout::old, 0, 1},
      {"neither", std::vector<std::uint8_t>(77, 'x'), LogLayout::neither, 65, 0},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeBytes(dir.file("log.dat"), c.bytes);
    bool marked = anyWindowMarked(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(layoutOf(static_cast<std::int64_t>(c.bytes.size()), marked), c.layout) << c.what;
    test::Report report = exported({dir.file("LOG.DAT")});  // the name in any case
    EXPECT_EQ(report.status, c.status) << c.what;
    EXPECT_EQ(readCsv(report.text).size(), c.rows) << c.what;
    if (c.status == 65) {
      // The message gives the name as it stands in the folder, log.dat, although the operand was
      // spelled LOG.DAT.
      EXPECT_EQ(report.message,
                "qfconvert: " + dir.file("log.dat") + ": This file is not a QUILLFIN compatible file.");
    }
  }
}

TEST(CsvExport, AFileThatCannotBeOpenedStops) {
  test::TempDir dir;
  // Needs a file system that tells case apart, so that the two names are two entries. Although the
  // operand matches TWO.DAT exactly, the export refuses to choose between them.
  test::writeBytes(dir.file("TWO.DAT"), {});
  test::writeBytes(dir.file("two.dat"), {});
  std::filesystem::create_symlink("nowhere", dir.file("GONE.DAT"));
  struct Case {
    std::string file;
    int status;
    std::string hostDetail;
  } cases[] = {
      {dir.file("NONE.DAT"), 2, "qfconvert: " + dir.file("NONE.DAT") + ": No such file or directory"},
      {dir.file("GONE.DAT"), 2, "qfconvert: " + dir.file("GONE.DAT") + ": No such file or directory"},
      {dir.file("TWO.DAT"), 5,
       "qfconvert: " + dir.file("TWO.DAT") + ": another entry differs from it only in case"},
  };
  for (const Case& c : cases) {
    test::Report report = exported({c.file});
    EXPECT_EQ(report.status, c.status) << c.file;
    // The two zeros make up the three-digit code only because the statuses in this table have one
    // digit: 2 gives 002. A case with a larger status would need other padding.
    EXPECT_EQ(report.message, "Runtime error 00" + std::to_string(c.status) + " at open " + c.file + ".");
    EXPECT_EQ(report.hostDetail, c.hostDetail);
    EXPECT_EQ(report.text, "");
  }
}

// A folder's logs in name order, whatever the case, each row after its
// log's name; a second log of a name gets (2); a partial conversion is read
// from its backup, and so is a backup whose log is not there, or is no
// plain file; a file of neither layout, of two host names, a folder, a FIFO
// and a dangling link are left out; each with its line on standard error.
TEST(CsvExport, SeveralLogsMakeOneTableWithALogColumn) {
  test::TempDir root;
  std::string logs = root.file("logs"), other = root.file("other");
  std::filesystem::create_directory(logs);
  std::filesystem::create_directory(other);
  std::vector<std::uint8_t> three = test::oldFile(3);
  test::writeBytes(logs + "/catch91.dat", test::oldFile(2));
  test::writeBytes(logs + "/BASS90.OLD", three);
  test::writeBytes(logs + "/BASS90.DAT", test::convertedFile(three));
  test::writeBytes(logs + "/TROUT89.OLD", three);
  // Keeps only the first of three converted records, which makes the log a partial one: 1 of 3.
  test::writeBytes(logs + "/TROUT89.DAT", test::prefix(test::convertedFile(three), kNewRecordSize));
  test::writeBytes(logs + "/JUNK.DAT", std::vector<std::uint8_t>(77, 'x'));
  test::writeBytes(logs + "/TWO.DAT", three);
  test::writeBytes(logs + "/two.dat", three);
  test::writeBytes(logs + "/ALONE.OLD", test::oldFile(1));
  std::filesystem::create_directory(logs + "/SUB.DAT");
  std::filesystem::create_symlink("nowhere", logs + "/GONE.DAT");
  // Opening a FIFO for reading in the ordinary way waits for a writer, and none comes here. An
  // export that did so before looking at the kind of entry would hang this test rather than fail
  // it.
  ASSERT_EQ(::mkfifo((logs + "/PIPE.DAT").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((logs + "/PIPED.DAT").c_str(), 0600), 0);
  test::writeBytes(logs + "/PIPED.OLD", test::oldFile(1));
  // The link's target is relative to the folder the link is in, so it leads to the old records of
  // TROUT89.OLD.
  std::filesystem::create_symlink("TROUT89.OLD", logs + "/LINKED.DAT");
  test::writeBytes(logs + "/Big Log.dat", test::oldFile(1));
  test::writeBytes(logs + "/Big Log.old", test::oldFile(1));
  test::writeBytes(other + "/CATCH91.DAT", test::oldFile(1));

  // The second operand is spelled in lower case but its file is CATCH91.DAT. Its log has the same
  // name as one in the folder, so it is the one that gets the (2), and its row comes after all of
  // the folder's: the sorting is within a folder, not across operands.
  test::Report report = exported({logs, other + "/catch91.dat"});
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
  EXPECT_EQ(report.errors, "qfconvert: " + logs + "/ALONE.DAT: not converted: no new file; exported from ALONE.OLD\n"
                           "qfconvert: " + logs + "/Big Log.old: skipped: not a DOS name, so not a backup this program made\n"
                           "qfconvert: " + logs + "/GONE.DAT: skipped: a symbolic link to no plain file\n"
                           "qfconvert: " + logs + "/JUNK.DAT: skipped: This file is not a QUILLFIN compatible file.\n"
                           "qfconvert: " + logs + "/PIPE.DAT: skipped: a FIFO\n"
                           "qfconvert: " + logs + "/PIPED.DAT: skipped: a FIFO; exported from PIPED.OLD\n"
                           "qfconvert: " + logs + "/SUB.DAT: skipped: a folder\n"
                           "qfconvert: " + logs + "/TROUT89.DAT: partial: 1 of 3 records; exported from TROUT89.OLD\n"
                           "qfconvert: " + logs + "/TWO.DAT: skipped: another entry differs from it only in case\n");
  Rows rows = readCsv(report.text);
  std::vector<std::string> header{"LOG"};
  for (const std::string& label : test::kRecordLabels) header.push_back(label);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], header);
  std::vector<std::string> shown;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), header.size()) << k;
    // The LOG column moves the others by one, so 2 is the angler and 19 the tide. The tide tells
    // which file was read: it is empty in an old record and one space in a converted one. A row
    // ending in one space therefore came from old records, as TROUT89's do, and one ending in two
    // came from a new file, as BASS90's do.
    shown.push_back(rows[k][0] + " " + rows[k][2] + " " + rows[k][19]);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "ALONE.DAT Ann Lake 0 ",
                       "BASS90.DAT Ann Lake 0  ", "BASS90.DAT Ann Lake 1  ", "BASS90.DAT Ann Lake 2  ",
                       "Big Log.dat Ann Lake 0 ",
                       "CATCH91.DAT Ann Lake 0 ", "CATCH91.DAT Ann Lake 1 ",
                       "LINKED.DAT Ann Lake 0 ", "LINKED.DAT Ann Lake 1 ", "LINKED.DAT Ann Lake 2 ",
                       "PIPED.DAT Ann Lake 0 ",
                       "TROUT89.DAT Ann Lake 0 ", "TROUT89.DAT Ann Lake 1 ", "TROUT89.DAT Ann Lake 2 ",
                       "CATCH91.DAT (2) Ann Lake 0 "}))
      << "a converted log read from its new file (TIDE one space), a partial one from its backup, a link to a "
         "plain file as that file";
}

// A FILE is judged as a folder's log is: a partial conversion named on the
// command line is read from its backup, saying so; a whole one, and a log
// without a backup, as they are.
TEST(CsvExport, APartialLogNamedAsAFileIsReadFromItsBackup) {
  test::TempDir dir;
  std::vector<std::uint8_t> old = test::oldFile(300);
  test::writeBytes(dir.file("CATCH91.OLD"), old);
  test::writeBytes(dir.file("CATCH91.DAT"), test::prefix(test::convertedFile(old), 5 * kNewRecordSize));
  test::writeBytes(dir.file("BASS90.OLD"), test::oldFile(2));
  test::writeBytes(dir.file("BASS90.DAT"), test::convertedFile(test::oldFile(2)));
  test::writeBytes(dir.file("TROUT89.DAT"), test::oldFile(4));
  struct Case {
    std::string file, errors;
    std::size_t rows;  // the header's included
  } cases[] = {
      {dir.file("catch91.dat"),
       "qfconvert: " + dir.file("CATCH91.DAT") + ": partial: 5 of 300 records; exported from CATCH91.OLD\n", 301},
      {dir.file("BASS90.DAT"), "", 3},
      {dir.file("TROUT89.DAT"), "", 5},
  };
  for (const Case& c : cases) {
    test::Report report = exported({c.file});
    ASSERT_EQ(report.status, 0) << c.file << report.message << report.hostDetail;
    EXPECT_EQ(report.errors, c.errors) << c.file;
    Rows rows = readCsv(report.text);
    ASSERT_EQ(rows.size(), c.rows) << c.file;
    // With a single file there is no LOG column, so the angler is column 1. The sample names count
    // from 0: 301 rows are a header and 300 records, the last being Ann Lake 299. For the partial
    // log this shows that the backup was read to its end, not just the 5 converted records.
    EXPECT_EQ(rows.back()[1], "Ann Lake " + std::to_string(c.rows - 2)) << c.file << ": the last record";
  }
}

// Operands that hold no catch log at all stop with 66, naming them, and
// write nothing: not the header, not OUT.
TEST(CsvExport, NoLogToExportIs66AndWritesNothing) {
  test::TempDir dir;
  std::string empty = dir.file("empty"), none = dir.file("none");
  std::filesystem::create_directory(empty);
  std::filesystem::create_directory(none);
  test::writeBytes(none + "/NOTES.DAT", std::vector<std::uint8_t>(77, 'x'));
  std::filesystem::create_symlink("nowhere", none + "/GONE.DAT");
  // The operands differ in how they come to nothing: an empty folder has no line to report, the
  // other has one for each entry passed over. The status and message are the same for a CSV, a
  // workbook or standard output.
  struct Case {
    std::vector<std::string> operands;
    std::string output, errors;
  } cases[] = {
      {{empty}, "", ""},
      {{empty, none}, dir.file("out.csv"),
       "qfconvert: " + none + "/GONE.DAT: skipped: a symbolic link to no plain file\n"
       "qfconvert: " + none + "/NOTES.DAT: skipped: This file is not a QUILLFIN compatible file.\n"},
      {{none}, dir.file("out.xlsx"),
       "qfconvert: " + none + "/GONE.DAT: skipped: a symbolic link to no plain file\n"
       "qfconvert: " + none + "/NOTES.DAT: skipped: This file is not a QUILLFIN compatible file.\n"},
  };
  for (const Case& c : cases) {
    test::Report report = exported(c.operands, c.output);
    std::string named = c.operands[0] + (c.operands.size() > 1 ? ", " + c.operands[1] : "");
    EXPECT_EQ(report.status, kNoLogStatus) << named;
    EXPECT_EQ(report.message, "qfconvert: no catch log to export in " + named);
    EXPECT_EQ(report.errors, c.errors) << named;
    EXPECT_EQ(report.text, "") << named;
    // The listing is of the folder where OUT would be, so it shows that neither OUT nor a
    // temporary file was left there.
    EXPECT_EQ(test::sortedListing(dir.path), (std::vector<std::string>{"empty", "none"})) << named;
  }
}

TEST(CsvExport, AFileOfNeitherLayoutAmongSeveralStopsBeforeAnythingIsWritten) {
  test::TempDir dir;
  test::writeBytes(dir.file("GOOD.DAT"), test::oldFile(2));
  test::writeBytes(dir.file("JUNK.DAT"), std::vector<std::uint8_t>(77, 'x'));
  // The good log comes first, yet the text must be empty, so all operands are judged before the
  // first row goes out. A file of neither layout stops the run when it is named itself; found in a
  // folder, it is only skipped with a line.
  test::Report report = exported({dir.file("GOOD.DAT"), dir.file("JUNK.DAT")});
  EXPECT_EQ(report.status, kNotALogStatus);
  EXPECT_EQ(report.message, "qfconvert: " + dir.file("JUNK.DAT") + ": This file is not a QUILLFIN compatible file.");
  EXPECT_EQ(report.text, "");
}

// OUT is made only when it is not there, under a temporary name, and holds
// exactly what standard output would have.
TEST(CsvExport, WrittenToAFileOnlyWhenItIsNew) {
  test::TempDir dir;
  test::writeBytes(dir.file("CATCH91.DAT"), test::oldFile(3));
  // The same log exported to standard output serves as the expected content of the file.
  std::string csv = exported({dir.file("CATCH91.DAT")}).text;
  test::Report made = exported({dir.file("CATCH91.DAT")}, dir.file("catch91.csv"));
  ASSERT_EQ(made.status, 0) << made.message << made.hostDetail;
  EXPECT_EQ(made.text, "") << "nothing on standard output";
  EXPECT_EQ(test::readText(dir.file("catch91.csv")), csv);
  // Also shows that the temporary name is gone once the file is made.
  EXPECT_EQ(test::sortedListing(dir.path), (std::vector<std::string>{"CATCH91.DAT", "catch91.csv"}));

  test::Report nowhere = exported({dir.file("CATCH91.DAT")}, dir.file("none/out.csv"));
  EXPECT_EQ(nowhere.status, 3);
  EXPECT_EQ(nowhere.message, "Runtime error 003 at create " + dir.file("none/out.csv") + ".");
}

// An OUT that is there, as anything at all, is refused with nothing
// changed, a CSV's and a workbook's alike: a file, a link (to nothing, or
// to a file), a folder, named with a slash after it or not.
TEST(ExportOutput, AnExistingOutIsRefusedWhateverItIs) {
  test::TempDir dir;
  test::writeBytes(dir.file("CATCH91.DAT"), test::oldFile(3));
  // The ending is part of each entry's name, so the second pass makes a new set beside the first
  // one instead of running into names already taken.
  for (std::string ending : {".csv", ".xlsx"}) {
    test::writeBytes(dir.file("file" + ending), {'m', 'i', 'n', 'e'});
    std::filesystem::create_symlink("nowhere", dir.file("dangling" + ending));
    std::filesystem::create_symlink("file" + ending, dir.file("link" + ending));
    std::filesystem::create_directory(dir.file("folder" + ending));
    for (const std::string& taken : {"file" + ending, "dangling" + ending, "link" + ending, "folder" + ending}) {
      for (const std::string& out : {dir.file(taken), dir.file(taken) + "/"}) {
        // The form with a slash after it is tried for the folders only.
        if (out.ends_with("/") && !taken.starts_with("folder")) continue;
        // Taken anew for each attempt, so a change is charged to the call that made it.
        const auto before = test::everyEntry(dir.path);
        test::Report refused = exported({dir.file("CATCH91.DAT")}, out);
        EXPECT_EQ(refused.status, 80) << out;
        EXPECT_EQ(refused.message, "Runtime error 080 at create " + out + ".") << out;
        // The detail names the entry without the slash, while the message above it repeats OUT
        // just as it was given.
        EXPECT_EQ(refused.hostDetail, "qfconvert: " + dir.file(taken) + ": exists") << out;
        EXPECT_EQ(refused.text, "") << out;
        EXPECT_EQ(test::everyEntry(dir.path), before) << out;
      }
    }
  }
}

}  // namespace
}  // namespace qf
