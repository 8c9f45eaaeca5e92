/*
 * Checks the CSV export of a catch log by building log bytes in memory, writing them to a
 * temporary folder, running the export on that path and parsing the text it gives back. The parser
 * and the rule for expected cells are written out here, so the export is not compared with its own
 * quoting code. A round trip covers both record layouts cell for cell, and tables of cases cover
 * single cells, the choice of layout and the stops. Where a file is refused, the text must hold no
 * rows.
 */
#include "interaction/csv_export.h"

#include <gtest/gtest.h>

#include "interaction/integrity_check.h"
#include "records/catch_record.h"
#include "services/cp437.h"
#include "test_support.h"

namespace qf {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads RFC 4180 text: records ended by CRLF, cells by commas, a quoted
// cell's quotes doubled. A bare CR or LF anywhere is a failure.
Rows readCsv(const std::string& text) {
  // Parsing starts in a row with one empty cell, and a CRLF outside quotes opens another such row.
  // Text that ends properly so leaves one blank row over: "a,b\r\n" gives {a,b} and {""}, and the
  // second is dropped below. Empty text gives no rows.
  Rows rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Fetched anew for each byte, because adding a cell or a row can move the strings and leave an
    // older reference dangling.
    std::string& cell = rows.back().back();
    if (quoted) {
      if (c != '"')
        cell += c;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        cell += text[++i];
      else
        quoted = false;
    } else if (c == '"' && cell.empty()) {
      // A quote opens a quoted cell only while the cell is still empty; a later one, as in a"b, is
      // kept as plain text.
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Steps over the LF, which would otherwise be read next as a bare line break and fail the
      // check below.
      ++i;
      rows.emplace_back(1);
    } else {
      EXPECT_TRUE(c != '\r' && c != '\n') << "a line break inside a record at byte " << i;
      cell += c;
    }
  }
  EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "the last record ends in CRLF";
  rows.pop_back();
  return rows;
}

test::Report exported(const std::string& file) {
  return test::runReport([&](ReportOut& out) { return exportLog(file, out); });
}

// Takes int values because 0xF8 does not fit a signed char, and a braced list of char would reject
// it as narrowing.
std::string bytesText(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text += static_cast<char>(b);
  return text;
}

// Two old records whose fields hold quotes, commas, line-break bytes,
// formula starts and every byte 0x80-0xFF.
std::vector<OldCatchRecord> oddRecords() {
  OldCatchRecord a = test::sampleOldRecord(1), b = test::sampleOldRecord(2);
  assign(a.caughtBy, "Ann \"Eye\" Lake");
  assign(a.whereCaught, "North bar, Mille Lacs");
  assign(a.waterTemp, bytesText({'6', '4', 0xF8, 'F'}));  // 64°F
  assign(a.comments, bytesText({'d', 'u', 's', 'k', 10, 13, 'e', 'n', 'd'}));
  std::string high;
  // The counter is an int, as an unsigned char would wrap from 0xFF to 0 and never end the loop.
  // The 128 bytes are then split 65 + 37 + 26 over three fields.
  for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
  assign(b.comments, high.substr(0, 65));
  assign(b.whereCaught, high.substr(65, 37));
  assign(b.lureType, high.substr(102));
  // Of these five values only -5 must come out unchanged, since a digit follows its minus; the
  // others must gain the leading quote.
  assign(b.date, "=HYPERLINK(\"x\")");
  assign(b.species, "-Perch");
  assign(b.length, "-5");
  assign(b.weight, "+1");
  assign(b.numberCaught, "@2");
  b.depth.length = 200;  // more than its 9 characters: the capacity counts
  return {a, b};
}

// What a cell must read back as: the field's counted text as glyphs, with
// the leading quote a formula start gets.
std::string expectedCell(TextView view) {
  std::string text = cp437ToUtf8(view.text());
  // A minus counts only with a non-digit after it: "-Perch" is quoted, "-5" is not. The size test
  // keeps a lone "-" out, whose terminating null would otherwise pass for a non-digit.
  bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '@' ||
                                   (text[0] == '-' && text.size() > 1 && (text[1] < '0' || text[1] > '9')));
  return (formula ? "'" : "") + text;
}

TEST(CsvExport, BothLayoutsReadBackCellForCell) {
  std::vector<OldCatchRecord> records = oddRecords();
  std::vector<std::uint8_t> oldLog, newLog;
  std::vector<NewCatchRecord> converted;
  for (const OldCatchRecord& r : records) {
    OldRecordBytes o = encodeOld(r);
    oldLog.insert(oldLog.end(), o.begin(), o.end());
    NewCatchRecord n = convertRecord(r);
    // Set after the conversion, so the new log alone has text to quote and a formula start in
    // these two fields.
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
    test::Report report = exported(dir.file(isNew ? "NEW.DAT" : "OLD.DAT"));
    ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
    Rows rows = readCsv(report.text);
    // The header and two records; the assertion must end the test here, because the rows are
    // indexed below.
    ASSERT_EQ(rows.size(), 3u) << isNew;
    EXPECT_EQ(rows[0], csvLabels());
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(rows[k + 1].size(), kNewLayout.size()) << isNew << " record " << k;
      for (std::size_t i = 0; i < kNewLayout.size(); ++i) {
        const auto& field = kNewLayout[i];
        std::string expected;
        if (isNew) expected = expectedCell(field.view(converted[k]));
        // An added field has no source in the old layout, so its expected cell stays empty and its
        // from is not used as an index.
        if (!isNew && !field.added())
          expected = expectedCell(kOldLayout[static_cast<std::size_t>(field.from)].view(records[k]));
        EXPECT_EQ(rows[k + 1][i], expected) << isNew << " record " << k << " " << field.name;
      }
    }
    // A few cells as a reader sees them.
    EXPECT_EQ(rows[1][1], "Ann \"Eye\" Lake");
    EXPECT_EQ(rows[1][12], "64\u00b0F");
    // The bytes 10 and 13 come out as the glyphs of code page 437, so neither can break the
    // record.
    EXPECT_EQ(rows[1][20], "dusk\u25d9\u266aend");
    EXPECT_EQ(rows[2][0], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(rows[2][19], "18 ft    ") << "the depth's nine characters, not its length byte's 200";
    EXPECT_EQ(rows[1][18], isNew ? "Ebb, \"low\"" : "") << "an added field of an old record is empty";
  }
}

TEST(CsvExport, TheHeaderIsTheRecordScreensLabels) {
  std::vector<std::string> labels = csvLabels();
  ASSERT_EQ(labels.size(), kNewLayout.size());
  EXPECT_EQ(labels[0], "DATE");
  EXPECT_EQ(labels[5], "NUMBER CAUGHT THIS TRIP");
  EXPECT_EQ(labels[17], "TIME");
  EXPECT_EQ(labels[18], "TIDE");
  // Taking everything from column 20 to the end also fixes the total at 24 labels.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 20, labels.end()),
            (std::vector<std::string>{"COMMENTS 1", "COMMENTS 2", "COMMENTS 3", "TRAILING TEXT"}));
}

TEST(CsvExport, AFormulaStartGetsALeadingQuote) {
  struct Case {
    const char* text;
    const char* cell;
  } cases[] = {
      {"=1+1", "'=1+1"}, {"+1", "'+1"},         {"@SUM", "'@SUM"},
      {"-x", "'-x"},     {"- 5", "'- 5"},       {"-5", "-5"},
      {"-", "-"},        {"a=b", "a=b"},        {"", ""},
      {"3-4", "3-4"},    {"=a,b", "\"'=a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
  };
  // The formula quote goes on before the CSV quoting: =a,b becomes '=a,b, and its comma then puts
  // the whole cell in double quotes.
  for (const Case& c : cases) EXPECT_EQ(csvCell(c.text), c.cell) << c.text;
}

TEST(CsvExport, TheLayoutIsJudgedByLengthThenByTheMarks) {
  // 282 old records are also 205 whole new-record windows.
  std::vector<std::uint8_t> both = test::oldFile(282), bothMarked = both;
  // Plants a length byte of 1 and a blank at each offset of window 100, which starts at byte
  // 56,400. The length stays 115,620, so only these marks can turn the verdict from 282 old
  // records to 205 new ones.
  for (std::size_t offset : {308u, 319u, 406u, 472u}) {
    bothMarked[100 * kNewRecordSize + offset] = 1;
    bothMarked[100 * kNewRecordSize + offset + 1] = ' ';
  }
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
    // Worked out for each case, even where the length settles the layout: 564 bytes of x carry no
    // marks and still count as converted, because 564 is no multiple of 410.
    bool marked = anyWindowMarked(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(layoutOf(static_cast<std::int64_t>(c.bytes.size()), marked), c.layout) << c.what;
    test::Report report = exported(dir.file("LOG.DAT"));  // the name in any case
    EXPECT_EQ(report.status, c.status) << c.what;
    EXPECT_EQ(readCsv(report.text).size(), c.rows) << c.what;
    if (c.status == 65) {
      // The message names the entry found on disk, log.dat, not the LOG.DAT that was asked for.
      EXPECT_EQ(report.message,
                "qfconvert: " + dir.file("log.dat") + ": This file is not a QUILLFIN compatible file.");
    }
  }
}

TEST(CsvExport, AFileThatCannotBeOpenedStops) {
  test::TempDir dir;
  // Two entries that differ only in case need a host file system that tells case apart. The name
  // is refused even though it matches one of them exactly.
  test::writeBytes(dir.file("TWO.DAT"), {});
  test::writeBytes(dir.file("two.dat"), {});
  struct Case {
    std::string file;
    int status;
    std::string hostDetail;
  } cases[] = {
      {dir.file("NONE.DAT"), 2, "qfconvert: " + dir.file("NONE.DAT") + ": No such file or directory"},
      {dir.file("TWO.DAT"), 5,
       "qfconvert: " + dir.file("TWO.DAT") + ": another entry differs from it only in case"},
      {dir.path, 5, "qfconvert: " + dir.path + ": a folder"},
  };
  for (const Case& c : cases) {
    test::Report report = exported(c.file);
    EXPECT_EQ(report.status, c.status) << c.file;
    EXPECT_EQ(report.message, "Runtime error 00" + std::to_string(c.status) + " at open " + c.file + ".");
    EXPECT_EQ(report.hostDetail, c.hostDetail);
    // Not even the header may be written before the file is open.
    EXPECT_EQ(report.text, "");
  }
}

}  // namespace
}  // namespace qf
