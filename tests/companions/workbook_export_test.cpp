// Workbooks read back by readers no one here wrote: openpyxl (Debian's
// python3-openpyxl, through tests/support/read_workbook.py) always, and
// LibreOffice where it is installed.
#include "companions/workbook_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "companions/log_export.h"
#include "companions/workbook_check.h"
#include "records/catch_record.h"
#include "services/case_folding.h"
#include "services/cp437.h"
#include "support/companion_report.h"
#include "support/csv_rows.h"
#include "support/started_program.h"
#include "support/syscall_trace.h"
#include "support/test_files.h"

namespace qf {
namespace {

struct ReadCell {
  std::string text, type;
  bool bold = false;
  std::size_t columns = 0;  // as a font draws the text
  std::string format;       // its number format
};

// How a sheet is printed.
struct ReadPrinting {
  std::string titleRows, titlesNamed, orientation, footer;  // footer: its left, centre and right, tab-separated
  bool fitToPages = false;
  int pagesWide = 0, pagesTall = 0;
};

struct ReadChart {
  std::string kind, grouping;  // bar or col; clustered or stacked
  std::size_t row = 0, column = 0;  // its top left
  struct Series {
    std::string name, categories, values;  // the cells, as Sheet!$A$1:$A$3
  };
  std::vector<Series> series;
};

struct ReadSheet {
  std::string name, frozenAt, filter;
  ReadPrinting printing;
  std::vector<std::size_t> breaks;  // the rows a page break comes before
  std::vector<ReadChart> charts;
  bool numberAsTextOff = false;
  std::size_t maxRow = 0, rowsListed = 0;  // as the reader counts them
  std::map<std::size_t, double> widths;
  std::map<std::pair<std::size_t, std::size_t>, ReadCell> cells;

  // The rows the reader finds, blank ones among them.
  std::size_t rows() const { return maxRow; }
  // A row's texts, "" where a cell is empty.
  std::vector<std::string> row(std::size_t r, std::size_t columns) const {
    std::vector<std::string> texts(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      auto found = cells.find({r, c});
      if (found != cells.end()) texts[c] = found->second.text;
    }
    return texts;
  }
};

constexpr char kPython[] = "/usr/bin/python3";

bool canRead() {
  // The static makes the interpreter start once for the whole test process, however many tests
  // ask.
  static const bool can = std::system((std::string(kPython) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0;
  return can;
}

// Cell texts travel as hex, so a tab or a line break within one cannot split the reader's
// tab-separated lines. "4a4b" gives "JK"; a lone last digit is dropped.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// What a command writes on standard output; it must end well.
std::string outputOf(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

std::vector<ReadSheet> readWorkbook(const std::string& path) {
  std::string text = outputOf(std::string(kPython) + " " QF_SOURCE_DIR "/tests/support/read_workbook.py '" + path + "'");
  std::vector<ReadSheet> sheets;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) parts.push_back(part);
    if (parts[0] == "sheet") {
      ReadSheet sheet;
      sheet.name = parts[1];
      sheet.frozenAt = parts[2];
      sheets.push_back(sheet);
    } else if (parts[0] == "rows") {
      sheets.back().maxRow = std::stoul(parts[1]);
      sheets.back().rowsListed = std::stoul(parts[2]);
      EXPECT_EQ(sheets.back().maxRow, sheets.back().rowsListed) << sheets.back().name;
    } else if (parts[0] == "filter") {
      sheets.back().filter = parts[1];
    } else if (parts[0] == "print") {
      sheets.back().printing = {parts[1], parts[2], parts[3], "", parts[4] == "1", std::stoi(parts[5]), std::stoi(parts[6])};
    } else if (parts[0] == "footer") {
      sheets.back().printing.footer = parts[1] + '\t' + parts[2] + '\t' + parts[3];
    } else if (parts[0] == "ignored") {
      sheets.back().numberAsTextOff = true;
    } else if (parts[0] == "width") {
      sheets.back().widths[std::stoul(parts[1])] = std::stod(parts[2]);
    } else if (parts[0] == "breaks") {
      std::istringstream breaks(parts.size() > 1 ? parts[1] : "");
      for (std::string at; std::getline(breaks, at, ',');) sheets.back().breaks.push_back(std::stoul(at));
    } else if (parts[0] == "chart") {
      sheets.back().charts.push_back({parts[2], parts[3], std::stoul(parts[4]), std::stoul(parts[5]), {}});
    } else if (parts[0] == "series") {
      sheets.back().charts.back().series.push_back({parts[1], parts[2], parts[3]});
    } else if (parts[0] == "cell") {
      ReadCell cell{parts.size() > 6 ? fromHex(parts[6]) : "", parts[3], parts[4] == "1", std::stoul(parts[5]),
                    parts.size() > 7 ? parts[7] : ""};
      sheets.back().cells[{std::stoul(parts[1]), std::stoul(parts[2])}] = cell;
    }
  }
  return sheets;
}

// The sheets of the records: every sheet after the first, "Summary".
std::vector<ReadSheet> recordSheets(const std::string& path) {
  std::vector<ReadSheet> sheets = readWorkbook(path);
  EXPECT_FALSE(sheets.empty()) << path;
  if (sheets.empty()) return sheets;
  EXPECT_EQ(sheets.front().name, "Summary") << path;
  sheets.erase(sheets.begin());
  return sheets;
}

constexpr char kNoLibreOffice[] = "LibreOffice (soffice, libreoffice-calc-nogui) is not installed: this check did not run";

bool hasLibreOffice() {
  static const bool has = std::system("command -v soffice >/dev/null 2>&1") == 0;
  return has;
}

// LibreOffice's conversion of the workbook dir/name to a file of the
// given kind in dir/lo-STEM, with a profile of its own in dir, so that runs
// side by side and runs as other users never share one; that folder.
std::string libreOfficeConverted(const test::TempDir& dir, const std::string& name, const std::string& to) {
  std::string out = dir.file("lo-" + name.substr(0, name.rfind('.')));
  std::string command = "cd '" + dir.path + "' && HOME='" + dir.path + "' soffice --headless --norestore "
                        "-env:UserInstallation=file://" + dir.path + "/lo-profile "
                        "--convert-to '" + to + "' --outdir '" + out + "' '" + name + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

// LibreOffice's reading of the workbook dir/name: its CSV of each sheet
// (lines ended in LF), by the sheet's name as LibreOffice shows it.
std::map<std::string, test::Rows> libreOfficeSheets(const test::TempDir& dir, const std::string& name) {
  std::string stem = name.substr(0, name.rfind('.'));
  std::string out = libreOfficeConverted(
      dir, name, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1");
  std::map<std::string, test::Rows> sheets;
  // Each sheet's CSV is named STEM-SHEET.csv.
  for (const std::string& file : test::sortedListing(out))
    if (file.starts_with(stem + "-") && file.ends_with(".csv"))
      sheets[file.substr(stem.size() + 1, file.size() - stem.size() - 5)] = test::readCsv(test::readText(out + "/" + file), "\n");
  return sheets;
}

// rowsPerSheet lets a test run over the end of a sheet with a handful of records in place of the
// full kSheetRows.
test::Report exported(const std::vector<std::string>& files, const std::string& output,
                      std::int64_t rowsPerSheet = kSheetRows) {
  return test::runReport([&](ReportOut& out) { return exportLogs(files, output, out, rowsPerSheet); });
}

// The texts of a record's cells: each field's counted text as glyphs, the
// fields an old record lacks empty.
std::vector<std::string> cellsOf(const std::vector<std::uint8_t>& log, std::size_t k, bool isNew) {
  std::vector<std::string> texts;
  // Records lie end to end with nothing between them, so record k starts at k times the size of
  // its kind.
  const std::uint8_t* bytes = log.data() + k * (isNew ? kNewRecordSize : kOldRecordSize);
  if (isNew) {
    NewCatchRecord r = decodeNew(bytes);
    for (const auto& field : kNewLayout) texts.push_back(cp437ToUtf8(field.view(r).text()));
  } else {
    OldCatchRecord r = decodeOld(bytes);
    // The new layout sets the order of the columns for old records too: from is the field's index
    // in the old layout, and it is used only for a field that was not added later.
    for (const auto& field : kNewLayout)
      texts.push_back(field.added() ? "" : cp437ToUtf8(kOldLayout[static_cast<std::size_t>(field.from)].view(r).text()));
  }
  return texts;
}

// The labels of a record sheet's columns: the record's (after LOG on "All
// catches"), then the facts', in inches and pounds unless told.
const std::vector<std::string> kFactLabels{"DAY", "LENGTH (in)", "WEIGHT (lb)", "FISH"};
std::vector<std::string> withFacts(std::vector<std::string> labels,
                                   const std::vector<std::string>& facts = kFactLabels) {
  labels.insert(labels.end(), facts.begin(), facts.end());
  return labels;
}

// Rows cut to their first columns: the record's, without the facts.
test::Rows firstColumns(test::Rows rows, std::size_t columns) {
  for (auto& row : rows) row.resize(std::min(row.size(), columns));
  return rows;
}

// A cell's name, row and column from 0: (0, 0) is A1.
std::string cellName(std::size_t row, std::size_t column) {
  std::string letters;
  for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

// A sheet's name as the workbook's references write it: in quotes, an
// apostrophe in it doubled.
std::string quotedName(const std::string& name) {
  std::string quoted = "'";
  for (char c : name) quoted.append(c == '\'' ? 2 : 1, c);
  return quoted + "'";
}

// What every sheet of records has whatever its rows: the header frozen; a
// filter over the header and every row below it; printed across, one page
// wide and as many tall as it takes, the header on every page, and the
// sheet's name and "page N of M" in the middle of each page's foot.
void expectSheetSetUp(const ReadSheet& sheet, std::size_t columns) {
  EXPECT_EQ(sheet.frozenAt, "A2") << sheet.name;
  EXPECT_EQ(sheet.filter, "A1:" + cellName(sheet.rows() - 1, columns - 1)) << sheet.name;
  EXPECT_EQ(sheet.printing.titleRows, "$1:$1") << sheet.name;
  EXPECT_EQ(sheet.printing.titlesNamed, quotedName(sheet.name) + "!$1:$1") << sheet.name;
  EXPECT_EQ(sheet.printing.orientation, "landscape") << sheet.name;
  EXPECT_TRUE(sheet.printing.fitToPages) << sheet.name;
  EXPECT_EQ(sheet.printing.pagesWide, 1) << sheet.name;
  EXPECT_EQ(sheet.printing.pagesTall, 0) << sheet.name << ": as many as it takes";
  EXPECT_EQ(sheet.printing.footer, "-\t&A, page &P of &N\t-") << sheet.name;
}

// Every header cell bold; every other cell of the record's columns text,
// of the facts' (the last four) a date or a number; the sheet set up as
// above, the number mark off; each record column as wide as its longest
// text (as a font draws it) up to 60, and no column narrower than its
// header with room for the filter's button.
void expectSheetForm(const ReadSheet& sheet, const std::vector<std::string>& header) {
  expectSheetSetUp(sheet, header.size());
  EXPECT_TRUE(sheet.numberAsTextOff) << sheet.name;
  EXPECT_EQ(sheet.row(0, header.size()), header) << sheet.name;
  const std::size_t facts = header.size() - kFactLabels.size();
  std::map<std::size_t, std::size_t> longest, least;
  for (const auto& [at, cell] : sheet.cells) {
    bool fact = at.first > 0 && at.second >= facts;
    if (fact)
      EXPECT_EQ(cell.type, at.second == facts ? "d" : "n") << sheet.name << " row " << at.first << " column " << at.second;
    else
      EXPECT_EQ(cell.type, "s") << sheet.name << " row " << at.first << " column " << at.second << ": " << cell.text;
    EXPECT_EQ(cell.bold, at.first == 0) << sheet.name << " row " << at.first << " column " << at.second;
    if (at.first == 0) least[at.second] = cell.columns + 2;
    if (!fact) longest[at.second] = std::max(longest[at.second], cell.columns);
  }
  for (const auto& [column, columns] : longest) {
    ASSERT_TRUE(sheet.widths.count(column)) << sheet.name << " column " << column;
    if (column >= facts)
      EXPECT_GE(std::floor(sheet.widths.at(column)), static_cast<double>(least[column]))
          << sheet.name << " column " << column << " (" << header[column] << ")";
    else
      EXPECT_EQ(std::floor(sheet.widths.at(column)),
                static_cast<double>(std::max(std::min<std::size_t>(columns, 60), least[column])))
          << sheet.name << " column " << column << " (" << header[column] << ")";
  }
}

// Both ends are included. The counter is an int because a byte could never pass 0xFF, and the loop
// up to it would not end.
std::string range(int from, int to) {
  std::string bytes;
  for (int b = from; b <= to; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Records whose fields hold every byte 0x00-0xFF (0x00 shows as a space,
// 0x7F as the house, 0xFF as a no-break space), an escape-like text,
// spaces at either end; fields filled to their capacity, and a length byte
// beyond it.
std::vector<NewCatchRecord> oddNewRecords() {
  // All three start from one converted sample, so the fields not set below still hold ordinary
  // contents.
  NewCatchRecord a = convertRecord(test::sampleOldRecord(1)), b = a, c = a;
  // The five ranges join without a gap or an overlap: 65 + 65 + 65 + 37 + 24 bytes make the 256
  // values.
  assign(a.comments1, range(0x00, 0x40));
  assign(a.comments2, range(0x41, 0x81));
  assign(a.comments3, range(0x82, 0xC2));
  assign(a.whereCaught, range(0xC3, 0xE7));
  assign(a.lureType, range(0xE8, 0xFF));
  // In a workbook's XML, _xHHHH_ stands for the character of that code, and 0x41 is A. Written
  // without an escape of its own, this text could be read back as "A is no A".
  assign(b.date, "_x0041_ is no A");
  assign(b.caughtBy, "  Ann  ");
  assign(b.weight, " ");
  assign(b.time, "");
  for (const auto& field : kNewLayout) {
    TextSlot slot = field.slot(c);
    // The letters run a to z and begin again, so a text cut short or run on shows in its length
    // and in its last letter. Nine places hold "abcdefghi".
    for (std::size_t i = 0; i < slot.capacity; ++i) slot.chars[i] = static_cast<std::uint8_t>('a' + i % 26);
    *slot.length = static_cast<std::uint8_t>(slot.capacity);
  }
  c.depth.length = 200;  // its nine characters count
  return {a, b, c};
}

struct WorkbookTest : ::testing::Test {
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the tests below may call readWorkbook
    // without asking again.
    if (!canRead()) GTEST_SKIP() << "reading workbooks back needs " << kPython << " with openpyxl (python3-openpyxl)";
  }
  test::TempDir dir;
};

TEST_F(WorkbookTest, EveryCellIsTheFieldsTextAsText) {
  std::vector<std::uint8_t> old = test::oldLog({test::sampleOldRecord(1), test::sampleOldRecord(2)});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> log;
    bool isNew;
  } cases[] = {
      {"every byte, full fields", test::newLog(oddNewRecords()), true},
      {"an old log", old, false},
      {"the same log converted", test::convertedFile(old), true},
      {"a log ending in blank records", test::oldLog({test::sampleOldRecord(1), {}, {}, {}}), false},
      {"blank records only", test::newLog({{}, {}, {}, {}}), true},
      {"no record at all: the header alone, its filter too", {}, false},
  };
  for (const Case& c : cases) {
    test::TempDir here;
    test::writeBytes(here.file("catch91.dat"), c.log);
    test::Report report = exported({here.file("catch91.dat")}, here.file("Catches.XLSX"));
    ASSERT_EQ(report.status, 0) << c.what << ": " << report.message << report.hostDetail;
    EXPECT_EQ(test::sortedListing(here.path), (std::vector<std::string>{"Catches.XLSX", "catch91.dat"})) << c.what;
    std::vector<ReadSheet> sheets = recordSheets(here.file("Catches.XLSX"));
    ASSERT_EQ(sheets.size(), 1u) << c.what;
    EXPECT_EQ(sheets[0].name, "CATCH91.DAT") << c.what;
    expectSheetForm(sheets[0], withFacts(test::kRecordLabels));
    std::size_t records = c.log.size() / (c.isNew ? kNewRecordSize : kOldRecordSize);
    ASSERT_EQ(sheets[0].rows(), records + 1) << c.what;
    for (std::size_t k = 0; k < records; ++k)
      EXPECT_EQ(sheets[0].row(k + 1, kNewLayout.size()), cellsOf(c.log, k, c.isNew)) << c.what << " record " << k;
    if (c.isNew && records == 3) {
      // The odd fields as a reader shows them.
      std::vector<std::string> a = sheets[0].row(1, 24), b = sheets[0].row(2, 24), full = sheets[0].row(3, 24);
      EXPECT_EQ(a[20].substr(0, 7), " \u263a\u263b") << "0x00 a space, then the faces";
      EXPECT_TRUE(a[21].ends_with("~\u2302\u00c7\u00fc")) << "0x7F the house: " << a[21];
      EXPECT_TRUE(a[6].ends_with("\u25a0\u00a0")) << "0xFF a no-break space: " << a[6];
      EXPECT_EQ(b[0], "_x0041_ is no A");
      EXPECT_EQ(b[1], "  Ann  ");
      EXPECT_EQ(b[4], " ");
      EXPECT_EQ(sheets[0].cells.count({2, 17}), 0u) << "an empty field leaves its cell empty";
      EXPECT_EQ(full[19], "abcdefghi") << "the depth's nine characters, not its length byte's 200";
      EXPECT_EQ(full[20].size(), 65u);
    }
  }
}

// Every log in a sheet of its own after "All catches", whose rows are the
// logs' rows in turn after their names; nothing is guarded, nothing is a
// number.
TEST_F(WorkbookTest, SeveralLogsGoOnAllCatchesAndASheetEach) {
  std::string logs = dir.file("logs"), other = dir.file("other");
  std::filesystem::create_directory(logs);
  std::filesystem::create_directory(other);
  const char* guarded[] = {"-5", "+5", "3.25", "-2+3+cmd|' /C calc'!A0", "=1+1", "@SUM(A1)", "-NW wind", "1e5"};
  std::vector<OldCatchRecord> formulas;
  for (const char* text : guarded) {
    OldCatchRecord r = test::sampleOldRecord(3);
    assign(r.comments, text);
    formulas.push_back(r);
  }
  std::vector<std::uint8_t> catch91 = test::oldLog(formulas), bass90 = test::convertedFile(test::oldFile(2)),
                            again = test::oldLog({test::sampleOldRecord(1), {}, {}});
  test::writeBytes(logs + "/CATCH91.DAT", catch91);
  test::writeBytes(logs + "/bass90.dat", bass90);
  test::writeBytes(other + "/catch91.dat", again);
  test::Report report = exported({logs, other + "/catch91.dat"}, dir.file("all.xlsx"));
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
  std::vector<ReadSheet> sheets = recordSheets(dir.file("all.xlsx"));
  std::vector<std::string> names;
  for (const ReadSheet& sheet : sheets) names.push_back(sheet.name);
  ASSERT_EQ(names, (std::vector<std::string>{"All catches", "BASS90.DAT", "CATCH91.DAT", "CATCH91.DAT (2)"}));

  struct Log {
    std::string name;
    const std::vector<std::uint8_t>& bytes;
    bool isNew;
  } inOrder[] = {{"BASS90.DAT", bass90, true}, {"CATCH91.DAT", catch91, false}, {"CATCH91.DAT (2)", again, false}};
  std::vector<std::string> withLog{"LOG"};
  for (const std::string& label : test::kRecordLabels) withLog.push_back(label);
  expectSheetForm(sheets[0], withFacts(withLog));
  std::size_t allRow = 1;
  for (std::size_t i = 0; i < std::size(inOrder); ++i) {
    const Log& log = inOrder[i];
    expectSheetForm(sheets[i + 1], withFacts(test::kRecordLabels));
    std::size_t records = log.bytes.size() / (log.isNew ? kNewRecordSize : kOldRecordSize);
    ASSERT_EQ(sheets[i + 1].rows(), records + 1) << log.name;
    for (std::size_t k = 0; k < records; ++k) {
      std::vector<std::string> cells = cellsOf(log.bytes, k, log.isNew);
      EXPECT_EQ(sheets[i + 1].row(k + 1, cells.size()), cells) << log.name << " record " << k;
      cells.insert(cells.begin(), log.name);
      EXPECT_EQ(sheets[0].row(allRow++, cells.size()), cells) << "All catches, " << log.name << " record " << k;
    }
  }
  EXPECT_EQ(sheets[0].rows(), allRow);
  for (std::size_t k = 0; k < std::size(guarded); ++k)
    EXPECT_EQ(sheets[2].row(k + 1, 24)[20], guarded[k]) << "a workbook needs no guard";
}

// A sheet holds so many rows, its header's included; the rest go on to the
// next of the same name. Here a sheet holds 4.
TEST_F(WorkbookTest, MoreRowsThanASheetHoldsGoOnTheNextSheet) {
  test::writeBytes(dir.file("A.DAT"), test::oldFile(5));
  test::writeBytes(dir.file("B.DAT"), test::oldFile(2));
  test::Report report = exported({dir.file("A.DAT"), dir.file("B.DAT")}, dir.file("all.xlsx"), 4);
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
  std::vector<ReadSheet> sheets = recordSheets(dir.file("all.xlsx"));
  std::vector<std::string> shape;
  for (const ReadSheet& sheet : sheets) {
    std::string line = sheet.name + ":";
    for (std::size_t r = 1; r < sheet.rows(); ++r) {
      std::vector<std::string> cells = sheet.row(r, 3);
      line += ' ';
      line += sheet.name.starts_with("All") ? cells[0] + '/' + cells[2] : cells[1];
    }
    shape.push_back(line);
    expectSheetSetUp(sheet, test::kRecordLabels.size() + kFactLabels.size() + sheet.name.starts_with("All"));
  }
  EXPECT_EQ(shape, (std::vector<std::string>{
                       "All catches: A.DAT/Ann Lake 0 A.DAT/Ann Lake 1 A.DAT/Ann Lake 2",
                       "All catches 2: A.DAT/Ann Lake 3 A.DAT/Ann Lake 4 B.DAT/Ann Lake 0",
                       "All catches 3: B.DAT/Ann Lake 1",
                       "A.DAT: Ann Lake 0 Ann Lake 1 Ann Lake 2",
                       "A.DAT 2: Ann Lake 3 Ann Lake 4",
                       "B.DAT: Ann Lake 0 Ann Lake 1",
                   }));
}

// Names as readers compare and show them: logs whose names differ only in
// case, in any script, get sheets no reader renames; a name holding the
// format's escape shows as itself, in its sheet's name and its LOG cells,
// where the reader reads escapes (LibreOffice; openpyxl shows a sheet's
// name as it is written).
TEST_F(WorkbookTest, SheetNamesAreTheLogsNamesAsReadersShowThem) {
  const char* files[] = {"\u00f1and\u00fa.dat", "\u00d1AND\u00da.dat", "\u03a9mega.dat", "\u03c9MEGA.dat",
                         "my_x0041_log.dat"};
  const std::vector<std::string> shown{"All catches",   "\u00f1and\u00fa.dat", "\u00d1AND\u00da.dat (2)",
                                       "\u03a9mega.dat", "\u03c9MEGA.dat (2)",   "my_x0041_log.dat"};
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> logs;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    logs.push_back(test::oldLog({test::sampleOldRecord(static_cast<int>(i) + 1)}));
    paths.push_back(dir.file(files[i]));
    test::writeBytes(paths.back(), logs.back());
  }
  test::Report report = exported(paths, dir.file("names.xlsx"));
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;

  std::vector<std::string> withLog{"LOG"};
  for (const std::string& label : test::kRecordLabels) withLog.push_back(label);
  // A sheet's rows as each reader gives them: its header, then its one
  // record; "All catches" each log's record after its name.
  auto rowsOf = [&](std::size_t sheet) {
    if (sheet > 0) return test::Rows{test::kRecordLabels, cellsOf(logs[sheet - 1], 0, false)};
    test::Rows rows{withLog};
    for (std::size_t i = 0; i < logs.size(); ++i) {
      rows.push_back(cellsOf(logs[i], 0, false));
      rows.back().insert(rows.back().begin(), shown[i + 1]);
    }
    return rows;
  };

  std::vector<ReadSheet> sheets = recordSheets(dir.file("names.xlsx"));
  std::vector<std::string> names;
  for (const ReadSheet& sheet : sheets) names.push_back(sheet.name);
  std::vector<std::string> written = shown;
  written.back() = "my_x005F_x0041_log.dat";
  EXPECT_EQ(names, written) << "openpyxl renames none";
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    test::Rows expected = rowsOf(k);
    ASSERT_EQ(sheets[k].rows(), expected.size()) << shown[k];
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_EQ(sheets[k].row(r, expected[r].size()), expected[r]) << shown[k] << " row " << r;
  }

  if (!hasLibreOffice()) GTEST_SKIP() << kNoLibreOffice;
  std::map<std::string, test::Rows> read = libreOfficeSheets(dir, "names.xlsx");
  EXPECT_EQ(read.erase("Summary"), 1u);
  std::vector<std::string> readNames;
  for (const auto& [name, rows] : read) readNames.push_back(name);
  std::vector<std::string> sorted = shown;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(readNames, sorted) << "LibreOffice renames none, and shows the escape's text";
  for (std::size_t k = 0; k < shown.size(); ++k)
    EXPECT_EQ(firstColumns(read[shown[k]], rowsOf(k)[0].size()), rowsOf(k)) << shown[k];
}

// One part of a zip archive (a workbook, or LibreOffice's own format).
std::string zipPart(const std::string& archive, const std::string& part) {
  return outputOf(std::string(kPython) + " -c 'import sys, zipfile; "
                  "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' '" + archive + "' '" +
                  part + "'");
}

// Text as LibreOffice writes it in its own format's XML: an apostrophe as
// &apos;, doubled first where quoted is set (a name in quotes).
std::string asLibreOfficeWrites(const std::string& text, bool quoted) {
  std::string written;
  for (char c : text) written += c == '\'' ? (quoted ? "&apos;&apos;" : "&apos;") : std::string(1, c);
  return quoted ? "&apos;" + written + "&apos;" : written;
}

// Every sheet prints across, one page wide, its header on every page, and
// filters on its header, whatever the log's name: one that starts with a
// digit or reads as a cell (which a reader takes for a sheet only in
// quotes), holds an apostrophe, a space or the format's escape, or wide
// characters, whose LOG cells make their column as wide as a font draws
// them: 18 columns for 11 characters. LibreOffice, where it is installed,
// finds the same on each sheet, but for the escape's: it reads the escape
// in the sheet's name and not in the references to it.
TEST_F(WorkbookTest, EverySheetPrintsAcrossAndFiltersWhateverItsName) {
  const char* files[] = {"1990.dat", "R1C1.dat", "o'brien.dat", "a b.dat",
                         "\u91e3\u308a\u65e5\u8a8c\u306e\u8a18\u9332.dat", "my_x0041_log.dat"};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    paths.push_back(dir.file(files[i]));
    test::writeBytes(paths.back(), test::oldFile(static_cast<int>(i) + 1));
  }
  test::Report report = exported(paths, dir.file("print.xlsx"));
  ASSERT_EQ(report.status, 0) << report.message << report.hostDetail;
  std::vector<ReadSheet> sheets = recordSheets(dir.file("print.xlsx"));
  std::vector<std::string> names;
  for (const ReadSheet& sheet : sheets) names.push_back(sheet.name);
  ASSERT_EQ(names, (std::vector<std::string>{"All catches", "1990.DAT", "R1C1.DAT", "O'BRIEN.DAT", "a b.dat",
                                             "\u91e3\u308a\u65e5\u8a8c\u306e\u8a18\u9332.dat",
                                             "my_x005F_x0041_log.dat"}));
  std::vector<std::string> withLog{"LOG"};
  for (const std::string& label : test::kRecordLabels) withLog.push_back(label);
  for (std::size_t k = 0; k < sheets.size(); ++k) expectSheetForm(sheets[k], withFacts(k == 0 ? withLog : test::kRecordLabels));
  EXPECT_EQ(std::floor(sheets[0].widths.at(0)), 18.0) << "the LOG column, as wide as the wide name is drawn";

  if (!hasLibreOffice()) GTEST_SKIP() << kNoLibreOffice;
  std::string ods = libreOfficeConverted(dir, "print.xlsx", "ods") + "/print.ods";
  std::string content = zipPart(ods, "content.xml"), styles = zipPart(ods, "styles.xml");
  for (std::size_t k = 0; k + 1 < sheets.size(); ++k) {
    const ReadSheet& sheet = sheets[k];
    std::size_t at = content.find("<table:table table:name=\"" + asLibreOfficeWrites(sheet.name, false) + "\"");
    ASSERT_NE(at, std::string::npos) << sheet.name;
    std::string table = content.substr(at, content.find("</table:table>", at) - at);
    EXPECT_NE(table.find("<table:table-header-rows>"), std::string::npos) << sheet.name << ": its header on every page";
    std::string quoted = asLibreOfficeWrites(sheet.name, true) + ".";
    std::string filter = "table:target-range-address=\"" + quoted + "A1:" + quoted +
                         cellName(sheet.rows() - 1, (k == 0 ? withLog.size() : test::kRecordLabels.size()) + kFactLabels.size() - 1) +
                         "\" table:display-filter-buttons=\"true\"";
    EXPECT_NE(content.find(filter), std::string::npos) << sheet.name << ": " << filter;
  }
  // Each page layout the sheets' page styles use: across, one page wide.
  std::size_t layouts = 0;
  for (std::size_t at = 0; (at = styles.find("<style:page-layout ", at)) != std::string::npos; ++at, ++layouts) {
    std::string layout = styles.substr(at, styles.find("</style:page-layout>", at) - at);
    EXPECT_NE(layout.find("style:print-orientation=\"landscape\""), std::string::npos) << layout;
    EXPECT_NE(layout.find("style:scale-to-X=\"1\""), std::string::npos) << layout;
    EXPECT_EQ(layout.find("style:scale-to-Y"), std::string::npos) << layout << ": as many pages tall as it takes";
  }
  EXPECT_GT(layouts, 0u);
}

TEST(WorkbookSheets, NamesDifferWhateverTheirCaseAndFitASheet) {
  struct Case {
    const char* stem;
    std::int64_t count;
    std::set<std::string> taken;
    std::vector<std::string> names;
  } cases[] = {
      {"CATCH91.DAT", 1, {}, {"CATCH91.DAT"}},
      {"catch91.dat", 1, {"catch91.dat"}, {"catch91.dat (2)"}},
      {"X", 1, {"x", "x (2)"}, {"X (3)"}},
      {"All catches", 3, {}, {"All catches", "All catches 2", "All catches 3"}},
      {"A", 2, {"a 2"}, {"A (2)", "A (2) 2"}},
      {"History", 1, {"history"}, {"History (2)"}},
      {"a[b]:c*d?e/f\\g", 1, {}, {"a_b__c_d_e_f_g"}},
      {"'quoted'", 1, {}, {"_quoted_"}},
      {"a name of forty characters, far too long", 1, {}, {"a name of forty characters, far"}},
      {"a name of forty characters, far too long", 10, {},
       {"a name of forty characters,", "a name of forty characters, 2", "a name of forty characters, 3",
        "a name of forty characters, 4", "a name of forty characters, 5", "a name of forty characters, 6",
        "a name of forty characters, 7", "a name of forty characters, 8", "a name of forty characters, 9",
        "a name of forty characters, 10"}},
      {"\u00e9t\u00e9 \u2014 thirty characters or so", 1, {}, {"\u00e9t\u00e9 \u2014 thirty characters or so"}},
      // Whatever the case in any script, as readers compare them.
      {"\u00d1AND\u00da.dat", 1, {"\u00f1and\u00fa.dat"}, {"\u00d1AND\u00da.dat (2)"}},
      {"\u03c9MEGA.dat", 1, {"\u03c9mega.dat"}, {"\u03c9MEGA.dat (2)"}},
      {"\u03c2", 1, {"\u03c3"}, {"\u03c2 (2)"}},
      // A name that holds an escape fits a sheet once the escape is escaped.
      {"my_x0041_log.dat", 1, {}, {"my_x0041_log.dat"}},
      {"ab_x0041_cdefghijklmnopqrstuvwxyz", 1, {}, {"ab_x0041_cdefghijklmnopqr"}},
      {"abcdefghijklmnopqrstuvwx_x0041_yz", 1, {}, {"abcdefghijklmnopqrstuvwx_x0041"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> taken = c.taken;
    EXPECT_EQ(sheetNames(c.stem, c.count, taken), c.names) << c.stem;
    for (const std::string& name : c.names) EXPECT_TRUE(taken.count(caseFolded(name))) << name << " is taken from now on";
  }
}

// What a running export holds open in folder without a name: the file it
// makes ("#" and a number) and the workbook library's own temporary files
// ("tmp." and six characters, removed as soon as they are made), each with
// its size.
std::map<std::string, long long> unnamedFiles(pid_t pid, const std::string& folder) {
  std::map<std::string, long long> found;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(fds, error)) {
    std::string target = std::filesystem::read_symlink(e.path(), error).string();
    struct stat st {};
    if (target.starts_with(folder + "/") && target.ends_with(" (deleted)") && ::stat(e.path().c_str(), &st) == 0)
      found[target.substr(folder.size() + 1, target.size() - folder.size() - 11)] = st.st_size;
  }
  return found;
}

// The size of the file a running export makes in folder: one without a
// name, or else the hidden temporary file named after name; -1 while there
// is none. unnamed says which.
long long madeFileSize(pid_t pid, const std::string& folder, const std::string& name, bool& unnamed) {
  for (const auto& [file, size] : unnamedFiles(pid, folder)) {
    if (file.starts_with("#")) {
      unnamed = true;
      return size;
    }
  }
  for (const std::string& entry : test::sortedListing(folder)) {
    struct stat st {};
    if (entry.starts_with("." + name + ".") && ::stat((folder + "/" + entry).c_str(), &st) == 0) {
      unnamed = false;
      return st.st_size;
    }
  }
  return -1;
}

// How many temporary files of its own the workbook library holds in
// folder: each made and removed, so it can no longer be left behind.
std::size_t libraryFilesHeld(pid_t pid, const std::string& folder) {
  std::size_t held = 0;
  for (const auto& [file, size] : unnamedFiles(pid, folder)) held += file.starts_with("tmp.");
  return held;
}

// A stop leaves the folder as it was: in the pass over the records, and in
// the library's close, which writes the file in a process of its own.
// Where the file is made without a name, SIGKILL during the pass over the
// records leaves nothing either (the workbook library's own temporary
// files, each removed the moment it is made, are held by then).
TEST_F(WorkbookTest, AStopLeavesNothing) {
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(50000));
  test::TempDir errors;
  for (const char* out : {"out.xlsx", "out.csv"}) {
    const bool workbook = std::string(out) == "out.xlsx";
    for (int signo : {SIGINT, SIGKILL}) {
      for (bool inTheClose : {false, true}) {
        // A CSV has no close; the library's close makes temporary files of
        // its own one after another, which a SIGKILL could come between the
        // making and the removal of.
        if (inTheClose && (!workbook || signo == SIGKILL)) continue;
        std::string what = std::string(out) + ", signal " + std::to_string(signo) + (inTheClose ? ", in the close" : "");
        test::Started run({"--export", dir.file("LOG.DAT"), "--output", dir.file(out)}, errors.file("stderr"));
        // The file made, and once the close writes it, its first bytes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool seen = false, unnamed = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
          long long size = madeFileSize(run.pid, dir.path, out, unnamed);
          // The library makes one a sheet: the Summary's and the log's.
          seen = inTheClose ? size > 0 : size >= 0 && (!workbook || libraryFilesHeld(run.pid, dir.path) >= 2);
          if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(seen) << what << (inTheClose ? ": the close never began" : ": no file made");
        ::kill(run.pid, signo);
        int status = run.status();
        if (signo == SIGKILL && !unnamed) continue;  // a named temporary file stays, killed
        EXPECT_EQ(status, signo == SIGKILL ? -1 : 255) << what;
        EXPECT_EQ(test::readText(errors.file("stderr")),
                  signo == SIGKILL ? "" : "qfconvert: " + dir.file(out) + " was not made: nothing of it is left\n")
            << what;
        EXPECT_EQ(test::sortedListing(dir.path), std::vector<std::string>{"LOG.DAT"}) << what;
      }
    }
  }
}

// The library's close, which packs the workbook into its file, takes a
// stop as at once as the pass: it is slowed here (each of its parts takes
// a second, by strace), and SIGTERM ends the run within seconds, leaving
// nothing.
TEST_F(WorkbookTest, AStopInTheLibrarysCloseEndsItAtOnce) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(3));
  test::TempDir errors;
  // The library makes each part in a temporary file it removes at once;
  // nothing else here calls unlink.
  test::Started run({"--export", dir.file("LOG.DAT"), "--output", dir.file("out.xlsx")}, errors.file("stderr"),
                    nullptr,
                    {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=unlink",
                     "-e", "inject=unlink:delay_exit=1000000"});
  // The program is strace's child; the close holds the file made a second
  // time, opened by its /proc path.
  auto childrenOf = [](pid_t pid) {
    std::vector<pid_t> found;
    std::istringstream in(test::readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;) found.push_back(child);
    return found;
  };
  auto heldTimes = [&](pid_t pid) {
    int times = 0;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
      times += std::filesystem::read_symlink(e.path(), error).string().starts_with(dir.path + "/#");
    return times;
  };
  pid_t program = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool closing = false;
  while (!closing && std::chrono::steady_clock::now() < deadline) {
    std::vector<pid_t> children = childrenOf(run.pid);
    if (!children.empty()) {
      program = children[0];
      int times = heldTimes(program);
      for (pid_t child : childrenOf(program)) times += heldTimes(child);
      closing = times >= 2;
    }
    if (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (program > 0 && !closing && heldTimes(program) == 0) GTEST_SKIP() << "no file without a name made here";
  ASSERT_TRUE(closing) << "the close never began";
  ::kill(program, SIGTERM);
  auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(run.statusWithin(std::chrono::seconds(60)), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));  // the close alone takes 10
  // What the program said, without strace's own notes (on a tracee killed
  // while one of its calls is held).
  std::istringstream said(test::readText(errors.file("stderr")));
  std::string told;
  for (std::string line; std::getline(said, line);)
    if (!line.starts_with("strace: ")) told += line + "\n";
  EXPECT_EQ(told, "qfconvert: " + dir.file("out.xlsx") + " was not made: nothing of it is left\n");
  EXPECT_EQ(test::sortedListing(dir.path), std::vector<std::string>{"LOG.DAT"});
}

// Which of the opens strace traces (strace, given "-o trace" and "-P" a
// folder) makes the unnamed file of a run of args, counted from 0: the one
// to refuse, as vfat refuses it, for the file to be made under a temporary
// name. npos when the run makes none.
std::size_t unnamedFileOpen(const std::vector<std::string>& args, const std::string& err,
                            std::vector<std::string> strace, const std::string& trace) {
  strace.insert(strace.end(), {"-e", "trace=openat"});
  test::Started first(args, err, nullptr, strace);
  EXPECT_EQ(first.status(), 0) << test::readText(err);
  return test::findCall(test::readTrace(trace), 0, {"O_TMPFILE"});
}

// A stop as OUT is given its name (the link of a file made without one,
// the rename of a named temporary file) leaves OUT whole, and says so.
TEST_F(WorkbookTest, AStopAsOutIsNamedLeavesItWholeAndSaysSo) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  if (!canRead()) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::vector<std::uint8_t> log = test::oldFile(3);
  test::writeBytes(dir.file("LOG.DAT"), log);
  const std::string outDir = dir.file("out");
  test::TempDir errors;
  const std::string err = errors.file("stderr"), trace = errors.file("trace");
  for (const char* out : {"out.csv", "out.xlsx"}) {
    for (bool unnamed : {true, false}) {
      std::string what = std::string(out) + (unnamed ? ", made without a name" : ", made with a temporary name");
      std::filesystem::remove_all(outDir);
      std::filesystem::create_directory(outDir);
      const std::string path = outDir + "/" + out;
      std::vector<std::string> args{"--export", dir.file("LOG.DAT"), "--output", path};
      std::vector<std::string> strace{"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", trace, "-P", outDir};
      if (unnamed) {
        strace.insert(strace.end(), {"-e", "trace=linkat", "-e", "inject=linkat:signal=SIGTERM:when=1"});
      } else {
        std::size_t made = unnamedFileOpen(args, err, strace, trace);
        ASSERT_NE(made, std::string::npos) << what << ": no unnamed file made here";
        std::filesystem::remove(path);
        strace.insert(strace.end(), {"-e", "trace=openat,renameat2", "-e",
                                     "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(made + 1), "-e",
                                     "inject=renameat2:signal=SIGTERM:when=1"});
      }
      test::Started run(args, err, nullptr, strace);
      EXPECT_EQ(run.status(), 255) << what;
      EXPECT_EQ(test::readText(err), "qfconvert: " + path + " was written whole before the stop\n") << what;
      std::vector<test::TracedCall> calls = test::readTrace(trace);
      EXPECT_NE(test::findCall(calls, 0, {unnamed ? "linkat(" : "renameat2(", "= 0"}), std::string::npos) << what;
      EXPECT_EQ(test::sortedListing(outDir), std::vector<std::string>{out}) << what;
      // What it holds is what an export without a stop writes.
      std::string again = dir.file(std::string("again.") + (std::string(out).ends_with(".csv") ? "csv" : "xlsx"));
      std::remove(again.c_str());
      ASSERT_EQ(exported({dir.file("LOG.DAT")}, again).status, 0) << what;
      if (std::string(out).ends_with(".csv")) {
        EXPECT_EQ(test::readText(path), test::readText(again)) << what;
      } else {
        std::vector<ReadSheet> sheets = recordSheets(path), expected = recordSheets(again);
        ASSERT_EQ(sheets.size(), 1u) << what;
        ASSERT_EQ(expected.size(), 1u) << what;
        EXPECT_EQ(sheets[0].rows(), 4u) << what;
        for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(sheets[0].row(r, 24), expected[0].row(r, 24)) << what;
      }
    }
  }
}

// A file made under a temporary name is written by its descriptor all the
// same: a link to another file put in that name's place while the records
// are read leads the workbook's library nowhere, and the file the program
// made holds the workbook.
TEST_F(WorkbookTest, AFileUnderATemporaryNameIsWrittenByItsDescriptor) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(50000));
  const std::string outDir = dir.file("out"), other = dir.file("other"), moved = dir.file("moved");
  std::filesystem::create_directory(outDir);
  test::writeBytes(other, {'k', 'e', 'p', 't', '\n'});
  test::TempDir errors;
  const std::string err = errors.file("stderr"), trace = errors.file("trace");
  std::vector<std::string> args{"--export", dir.file("LOG.DAT"), "--output", outDir + "/out.xlsx"};
  std::vector<std::string> strace{"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-o", trace, "-P", outDir};
  std::size_t made = unnamedFileOpen(args, err, strace, trace);
  ASSERT_NE(made, std::string::npos) << "no unnamed file made here";
  std::filesystem::remove(outDir + "/out.xlsx");
  strace.insert(strace.end(),
                {"-e", "trace=openat", "-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(made + 1)});
  test::Started run(args, err, nullptr, strace);
  std::string temporary;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (temporary.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& entry : test::sortedListing(outDir))
      if (entry.starts_with(".out.xlsx.")) temporary = entry;
    if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(temporary.empty()) << "no temporary file made";
  ASSERT_EQ(std::rename((outDir + "/" + temporary).c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), (outDir + "/" + temporary).c_str()), 0);
  run.status();
  EXPECT_EQ(test::readText(other), "kept\n");
  int fd = ::open(moved.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(workbookFault(fd, 2), "") << "the Summary and the log's sheet";
  ::close(fd);
}

// A write that fails for the file-size limit (or a full disk) leaves
// neither OUT nor its temporary file: a CSV's write says so itself, a
// workbook's library does not, and its file is read back to find out.
TEST_F(WorkbookTest, AFileCutShortIsNeverGivenItsName) {
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(50000));  // 12 MB of CSV, 40 MB of sheet
  test::TempDir errors;
  struct Case {
    const char* out;
    std::string reason;
  } cases[] = {
      {"out.csv", "File too large"},
      {"out.xlsx", "the workbook is not whole (xl/worksheets/sheet2.xml is cut short): a full disk, or the "
                   "file-size limit"},
  };
  for (const Case& c : cases) {
    std::string command = "bash -c 'ulimit -f 8000; exec " QF_BINARY_DIR "/qfconvert --export \"$0\" --output \"$1\"' '" +
                          dir.file("LOG.DAT") + "' '" + dir.file(c.out) + "' 2>'" + errors.file("stderr") + "'";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 101) << c.out;
    EXPECT_EQ(test::readText(errors.file("stderr")), "Runtime error 101 at write " + dir.file(c.out) +
                                                        ".\nqfconvert: " + dir.file(c.out) + ": " + c.reason + "\n");
    EXPECT_EQ(test::sortedListing(dir.path), std::vector<std::string>{"LOG.DAT"}) << c.out;
  }
}

// The library's own lines name host paths unescaped: when its writes fail
// (here at the file-size limit, once the room was found enough), in a folder
// named with escapes, standard error holds the program's two lines, escaped,
// and nothing of the library's.
TEST_F(WorkbookTest, ALibraryFailureIsToldEscapedByTheProgramAlone) {
  std::string folder = dir.file("x\033]0;PWNED\007\033[2Jy");
  std::filesystem::create_directory(folder);
  test::writeBytes(dir.file("LOG.DAT"), test::oldFile(200));
  test::TempDir errors;
  std::string command = "bash -c 'ulimit -f 8; exec " QF_BINARY_DIR "/qfconvert --export \"$0\" --output \"$1\"' '" +
                        dir.file("LOG.DAT") + "' '" + folder + "/out.xlsx' 2>'" + errors.file("stderr") + "'";
  int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 101);
  std::string shown = dir.file("x\\033]0;PWNED\\007\\033[2Jy/out.xlsx");
  std::string said = test::readText(errors.file("stderr"));
  EXPECT_TRUE(said.starts_with("Runtime error 101 at write " + shown + ".\nqfconvert: " + shown + ": ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_EQ(said.find_first_of("\033\007"), std::string::npos) << "no raw control byte";
  EXPECT_EQ(test::sortedListing(folder), std::vector<std::string>{});
}

// The sheets' names of a workbook, as openpyxl reads them.
std::vector<std::string> sheetNamesOf(const std::string& path) {
  std::string text = outputOf(std::string(kPython) +
                              " -c 'import openpyxl, sys; print(\"\\n\".join(openpyxl.load_workbook(sys.argv[1], "
                              "read_only=True).sheetnames))' '" + path + "'");
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// A folder of 1,100 logs, each opened only while it is judged and while its
// rows are written: under a soft limit of 1,024 open files, raised to the
// hard one, a sheet for each after "Summary"; under a hard limit of 1,024
// too, a workbook of "All catches" alone after it, every record in it, and a
// line that says so.
TEST_F(WorkbookTest, AThousandLogsExportUnderALimitOfOpenFiles) {
  const std::string logs = dir.file("logs");
  std::filesystem::create_directory(logs);
  const std::vector<std::uint8_t> one = test::oldFile(1);
  char name[16];
  for (int k = 0; k < 1100; ++k) {
    std::snprintf(name, sizeof name, "/L%04d.DAT", k);
    test::writeBytes(logs + name, one);
  }
  bool hardAbove = std::system("bash -c '[ \"$(ulimit -Hn)\" = unlimited ] || [ \"$(ulimit -Hn)\" -gt 1200 ]'") == 0;
  test::TempDir out;
  struct Case {
    const char* limit;
    const char* file;
    std::size_t sheets;  // of a workbook; 0 for CSV
    bool alone;          // "All catches" alone, with its line
  } cases[] = {
      {"-Sn", "soft.csv", 0, false},
      {"-Sn", "soft.xlsx", 1102, false},
      {"-n", "hard.csv", 0, false},
      {"-n", "hard.xlsx", 2, true},
  };
  for (const Case& c : cases) {
    if (!hardAbove && std::string(c.limit) == "-Sn") continue;  // no room above the soft limit to raise it to
    std::string made = out.file(c.file);
    std::string command = std::string("bash -c 'ulimit ") + c.limit + " 1024; exec " QF_BINARY_DIR
                          "/qfconvert --export \"$0\" --output \"$1\"' '" + logs + "' '" + made + "' 2>'" +
                          out.file("stderr") + "'";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << c.limit << " " << c.file << ": "
                                                           << test::readText(out.file("stderr"));
    std::string said = test::readText(out.file("stderr"));
    if (c.alone) {
      EXPECT_TRUE(said.starts_with("qfconvert: " + made + ": \"All catches\" alone holds every record: a sheet for "
                                   "each log needs 1,102 files open at once, and ") &&
                  said.ends_with(" more may be open (ulimit -n)\n"))
          << said;
    } else {
      EXPECT_EQ(said, "") << c.file;
    }
    if (c.sheets == 0) {
      EXPECT_EQ(test::readCsv(test::readText(made)).size(), 1101u) << c.file;
      continue;
    }
    std::vector<std::string> names = sheetNamesOf(made);
    ASSERT_EQ(names.size(), c.sheets) << c.file;
    EXPECT_EQ(names[0], "Summary") << c.file;
    EXPECT_EQ(names[1], "All catches") << c.file;
    if (c.sheets > 2) {
      EXPECT_EQ(names.back(), "L1099.DAT") << c.file;
    }
    if (c.alone) {
      EXPECT_EQ(recordSheets(made)[0].rows(), 1101u) << c.file << ": every record in All catches";
    }
  }
}

// A record whose DATE, LENGTH, WEIGHT and NUMBER CAUGHT hold these texts.
OldCatchRecord catchOf(const char* date, const char* length, const char* weight, const char* fish) {
  OldCatchRecord r = test::sampleOldRecord(1);
  assign(r.date, date);
  assign(r.length, length);
  assign(r.weight, weight);
  assign(r.numberCaught, fish);
  return r;
}

// After the record's columns, its facts: a date cell shown yyyy-mm-dd, the
// length and weight as numbers in the system most of the workbook's
// readable values carry (here centimetres and kilograms, as two of three
// values), the fish as a number; nothing where a text was not read, or
// gives a month alone. The record's own cells stay its text.
TEST_F(WorkbookTest, RecordSheetsGainTheFactsAsDatesAndNumbers) {
  std::vector<std::uint8_t> log = test::oldLog({
      catchOf("05/11/1991", "46 cm", "1.4 kg", "2"),
      catchOf("May 1991", "18 1/2\"", "3 lb 2 oz", ""),
      catchOf("13/13/1991", "18-20 in", "3-17", "big"),
      catchOf("11 May 1991", "30 cm", "2 kg", "1"),
      catchOf("1991-05-12", "40", "", "3"),
      {},
  });
  test::writeBytes(dir.file("CATCH91.DAT"), log);
  ASSERT_EQ(exported({dir.file("CATCH91.DAT")}, dir.file("facts.xlsx")).status, 0);
  std::vector<ReadSheet> sheets = recordSheets(dir.file("facts.xlsx"));
  const ReadSheet& sheet = sheets.back();
  const std::vector<std::string> metric{"DAY", "LENGTH (cm)", "WEIGHT (kg)", "FISH"};
  expectSheetForm(sheet, withFacts(test::kRecordLabels, metric));
  const std::size_t first = kNewLayout.size();
  // 18 1/2 in is 46.99 cm; 3 lb 2 oz, 3.125 lb, is 1.417476 kg to six
  // decimals; a bare 40 takes the unit of most of the log's lengths,
  // centimetres.
  const std::vector<std::vector<std::string>> facts{
      {"1991-05-11", "46", "1.4", "2"},
      {"", "46.99", "1.417476", ""},
      {"", "", "", ""},
      {"1991-05-11", "30", "2", "1"},
      {"1991-05-12", "40", "", "3"},
      {"", "", "", ""},
  };
  ASSERT_EQ(sheet.rows(), facts.size() + 1);
  for (std::size_t k = 0; k < facts.size(); ++k) {
    std::vector<std::string> row = sheet.row(k + 1, first + 4);
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + static_cast<long>(first)), cellsOf(log, k, false))
        << "record " << k;
    EXPECT_EQ(std::vector<std::string>(row.begin() + static_cast<long>(first), row.end()), facts[k]) << "record " << k;
  }
  EXPECT_EQ(sheet.cells.at({1, first}).format, "yyyy-mm-dd");

  if (!hasLibreOffice()) GTEST_SKIP() << kNoLibreOffice;
  // Its CSV leaves out the last, blank record's row.
  test::Rows read = libreOfficeSheets(dir, "facts.xlsx")["CATCH91.DAT"];
  ASSERT_EQ(read.size(), facts.size());
  for (std::size_t k = 0; k + 1 < facts.size(); ++k) {
    read[k + 1].resize(first + 4);
    EXPECT_EQ(std::vector<std::string>(read[k + 1].begin() + static_cast<long>(first), read[k + 1].end()), facts[k])
        << "LibreOffice, record " << k;
  }
}

// The unit system of the facts' columns is the workbook's: the one more of
// every log's readable values carry, bare numbers in their log's unit;
// imperial on a tie.
TEST_F(WorkbookTest, TheFactsUnitsAreTheWorkbooksOwn) {
  struct Case {
    const char* what;
    std::vector<std::vector<OldCatchRecord>> logs;
    std::vector<std::string> labels;
  } cases[] = {
      {"a tie", {{catchOf("", "18 in", "3 lb", ""), catchOf("", "46 cm", "1 kg", "")}}, kFactLabels},
      {"nothing read", {{catchOf("", "big", "", "")}}, kFactLabels},
      {"metric across logs, bare numbers in theirs",
       {{catchOf("", "46 cm", "1 kg", "")}, {catchOf("", "40", "3", ""), catchOf("", "41 cm", "2", "")},
        {catchOf("", "18 in", "3 lb", "")}},
       {"DAY", "LENGTH (cm)", "WEIGHT (lb)", "FISH"}},
  };
  for (const Case& c : cases) {
    test::TempDir here;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      files.push_back(here.file("L" + std::to_string(i) + ".DAT"));
      test::writeBytes(files.back(), test::oldLog(c.logs[i]));
    }
    ASSERT_EQ(exported(files, here.file("units.xlsx")).status, 0) << c.what;
    for (const ReadSheet& sheet : recordSheets(here.file("units.xlsx"))) {
      std::vector<std::string> header = sheet.row(0, sheet.name.starts_with("All") ? 29 : 28);
      EXPECT_EQ(std::vector<std::string>(header.end() - 4, header.end()), c.labels) << c.what << ", " << sheet.name;
    }
  }
}

// ---- the Summary ----------------------------------------------------------

OldCatchRecord summaryCatch(const char* date, const char* angler, const char* species, const char* length,
                            const char* weight, const char* fish, const char* lure, const char* where) {
  OldCatchRecord r = catchOf(date, length, weight, fish);
  assign(r.caughtBy, angler);
  assign(r.species, species);
  assign(r.lureType, lure);
  assign(r.whereCaught, where);
  return r;
}

// A row's texts without the empty ones at its end.
std::vector<std::string> trimmedRow(std::vector<std::string> row) {
  while (!row.empty() && row.back().empty()) row.pop_back();
  return row;
}

// The rows of a sheet that hold anything, without empty cells at their ends.
test::Rows filledRows(const test::Rows& rows) {
  test::Rows filled;
  for (const auto& row : rows)
    if (!trimmedRow(row).empty()) filled.push_back(trimmedRow(row));
  return filled;
}
test::Rows filledRows(const ReadSheet& sheet, std::size_t columns = 8) {
  test::Rows rows;
  for (std::size_t r = 0; r < sheet.rows(); ++r) rows.push_back(sheet.row(r, columns));
  return filledRows(rows);
}

// The texts of the cells a reference names (Summary!$A$2:$A$4, or one
// cell), read from sheet.
std::vector<std::string> cellsAt(const ReadSheet& sheet, const std::string& reference) {
  std::string cells = reference.substr(reference.find('!') + 1);
  auto at = [](const std::string& cell) {  // $B$12 -> {11, 1}
    std::size_t dollar = cell.find('$', 1);
    return std::pair<std::size_t, std::size_t>{std::stoul(cell.substr(dollar + 1)) - 1,
                                               static_cast<std::size_t>(cell[1] - 'A')};
  };
  std::size_t colon = cells.find(':');
  auto [fromRow, column] = at(cells.substr(0, colon));
  std::size_t toRow = colon == std::string::npos ? fromRow : at(cells.substr(colon + 1)).first;
  std::vector<std::string> texts;
  for (std::size_t r = fromRow; r <= toRow; ++r) texts.push_back(sheet.row(r, column + 1)[column]);
  return texts;
}

// Two logs of mixed spellings and forms, whose Summary is worked out here
// by hand: the Walleye of A.DAT 1 and 2 ("walleye") and B.DAT 2 are one
// species, shown as most of them spell it; A.DAT 4's date and length are
// not read, its weight and count are empty.
struct SummaryFixture {
  test::TempDir& dir;
  std::vector<std::string> files;

  explicit SummaryFixture(test::TempDir& in) : dir(in) {
    files = {dir.file("A.DAT"), dir.file("B.DAT")};
    test::writeBytes(files[0], test::oldLog({
                                   summaryCatch("05/11/1991", "Ann", "Walleye", "20 in", "3 lb", "2", "Jig", "North bar"),
                                   summaryCatch("06/02/1991", "Ann", "walleye", "24 in", "4 lb 8 oz", "1", "jig",
                                                "  Weed line  "),
                                   summaryCatch("07/04/1990", "Bob", "Bass", "15 in", "2 lb", "3", "Spinner", "Dock"),
                                   summaryCatch("big day", "Bob", "Bass", "big", "", "", "Spinner", "Dock"),
                               }));
    test::writeBytes(files[1], test::oldLog({
                                   summaryCatch("05/20/1990", "Ann", "Pike", "30 in", "6 lb", "1", "Spoon", "Reeds"),
                                   summaryCatch("05/21/1990", "Bob", "Walleye", "18 in", "", "2", "Jig", "Point"),
                               }));
  }

  // The Summary's rows that hold anything, as their cells show.
  static test::Rows rows() {
    const std::string assumed = "days: month first, assumed", decided = "days: month first, decided by its dates",
                      inches = "bare lengths: inches, as most of its values with a unit",
                      pounds = "bare weights: pounds, as most of its values with a unit";
    test::Rows rows{
        {"What was read"},
        {"Logs", "2"},
        {"Records", "6"},
        {"First day", "1990-05-20"},
        {"Last day", "1991-06-02"},
        {"Lengths in", "inches"},
        {"Weights in", "pounds"},
        {"Log", "Records", "How it is read"},
        {"A.DAT", "4", assumed},
        {"", "", inches},
        {"", "", pounds},
        {"B.DAT", "2", decided},
        {"", "", inches},
        {"", "", pounds},
        {"By species"},
        {"Species", "Entries", "Fish", "First day", "Last day"},
        {"Walleye", "3", "5", "1990-05-21", "1991-06-02"},
        {"Bass", "2", "3", "1990-07-04", "1990-07-04"},
        {"Pike", "1", "1", "1990-05-20", "1990-05-20"},
        {"The longest of each species"},
        {"Species", "Longest (in)", "Day", "Angler", "Log", "Where"},
        {"Walleye", "24", "1991-06-02", "Ann", "A.DAT", "Weed line"},
        {"Bass", "15", "1990-07-04", "Bob", "A.DAT", "Dock"},
        {"Pike", "30", "1990-05-20", "Ann", "B.DAT", "Reeds"},
        {"The heaviest of each species"},
        {"Species", "Heaviest (lb)", "Day", "Angler", "Log", "Where"},
        {"Walleye", "4.5", "1991-06-02", "Ann", "A.DAT", "Weed line"},
        {"Bass", "2", "1990-07-04", "Bob", "A.DAT", "Dock"},
        {"Pike", "6", "1990-05-20", "Ann", "B.DAT", "Reeds"},
        {"Entries by year and species"},
        {"Year", "Walleye", "Bass", "Pike", "(other)"},
        {"1990", "1", "1", "1", "0"},
        {"1991", "2", "0", "0", "0"},
        {"By month"},
        {"Month", "Entries", "Fish"},
    };
    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    for (const char* month : months) {
      std::string m = month;
      rows.push_back({m, m == "May" ? "3" : m == "June" || m == "July" ? "1" : "0",
                      m == "May" ? "5" : m == "June" ? "1" : m == "July" ? "3" : "0"});
    }
    test::Rows rest{
        {"By lure, the most taken of each species"},
        {"Species", "Lure", "Entries"},
        {"Walleye", "Jig", "3"},
        {"Bass", "Spinner", "2"},
        {"Pike", "Spoon", "1"},
        {"By angler"},
        {"Angler", "Entries", "Fish", "Species"},
        {"Ann", "3", "4", "2"},
        {"Bob", "3", "5", "2"},
        {"Not read"},
        {"Field", "Read", "Empty", "Not read", "Text", "Log", "Record"},
        {"DATE", "5", "0", "1", "big day", "A.DAT", "4"},
        {"LENGTH", "5", "0", "1", "big", "A.DAT", "4"},
        {"WEIGHT", "4", "2", "0"},
        {"NUMBER CAUGHT", "5", "1", "0"},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
  }
};

// "Summary", the first sheet, holds the tables the fixture's numbers make;
// its days are date cells, its counts and sizes numbers; it prints
// landscape, one page wide, each table from the top of a page.
TEST_F(WorkbookTest, TheSummaryHoldsTheTablesOfTheLogs) {
  SummaryFixture fixture(dir);
  ASSERT_EQ(exported(fixture.files, dir.file("summary.xlsx")).status, 0);
  std::vector<ReadSheet> sheets = readWorkbook(dir.file("summary.xlsx"));
  ASSERT_GE(sheets.size(), 1u);
  const ReadSheet& summary = sheets[0];
  ASSERT_EQ(summary.name, "Summary");
  EXPECT_EQ(filledRows(summary), SummaryFixture::rows());

  std::set<std::string> titles;
  for (const auto& row : SummaryFixture::rows())
    if (row.size() == 1) titles.insert(row[0]);
  std::vector<std::size_t> titleRows;
  for (const auto& [at, cell] : summary.cells) {
    if (at.second == 0 && titles.count(cell.text)) {
      EXPECT_TRUE(cell.bold) << cell.text;
      titleRows.push_back(at.first);
    }
    if (cell.text == "1990-05-20") {
      EXPECT_EQ(cell.type, "d") << "a day is a date cell";
    }
    if (cell.text == "4.5" || cell.text == "1990") {
      EXPECT_EQ(cell.type, "n") << "a value is a number";
    }
  }
  ASSERT_EQ(titleRows.size(), titles.size());
  EXPECT_EQ(summary.breaks, std::vector<std::size_t>(titleRows.begin() + 1, titleRows.end()))
      << "each table but the first begins a page";
  EXPECT_EQ(summary.printing.orientation, "landscape");
  EXPECT_TRUE(summary.printing.fitToPages);
  EXPECT_EQ(summary.printing.pagesTall, 0) << "one page wide, as many tall as it takes";
}

// --summary of a workbook's logs says the numbers of its "Summary" sheet:
// each species' entries and fish, each month's entries and fish.
TEST_F(WorkbookTest, TheSummarySheetAndSummarySayTheSameNumbers) {
  test::TempDir logs;
  test::placeSummaryLogs(logs.path);
  ASSERT_EQ(exported({logs.path}, dir.file("both.xlsx")).status, 0);
  std::vector<ReadSheet> sheets = readWorkbook(dir.file("both.xlsx"));
  ASSERT_FALSE(sheets.empty());
  test::Rows rows = filledRows(sheets[0]);
  std::string said = outputOf("LC_ALL=C.UTF-8 " QF_BINARY_DIR "/qfconvert --summary '" + logs.path + "' 2>/dev/null");
  // The rows of a table of the sheet: those after its title and header,
  // up to the next title.
  auto tableRows = [&](const std::string& title) {
    test::Rows table;
    std::size_t at = 0;
    while (at < rows.size() && rows[at] != test::Rows::value_type{title}) ++at;
    EXPECT_LT(at, rows.size()) << title;
    for (at += 2; at < rows.size() && rows[at].size() > 1; ++at) table.push_back(rows[at]);
    return table;
  };
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  };
  std::size_t compared = 0;
  for (const char* title : {"By species", "By month"}) {
    test::Rows table = tableRows(title);
    EXPECT_FALSE(table.empty()) << title;
    for (const auto& row : table) {
      std::regex line("\n  " + escaped(row[0]) + " +" + row[1] + " +" + row[2] + "( |\n)");
      EXPECT_TRUE(std::regex_search(said, line)) << title << ": " << row[0] << " " << row[1] << " " << row[2]
                                                  << "\n" << said;
      ++compared;
    }
  }
  EXPECT_GE(compared, 12u + 3u) << "the twelve months and the species";
}

// Its charts stand beside their tables and draw from the Summary's cells:
// the longest of each species, the entries of each year stacked by
// species, the entries of each month.
TEST_F(WorkbookTest, TheSummarysChartsDrawFromItsCells) {
  SummaryFixture fixture(dir);
  ASSERT_EQ(exported(fixture.files, dir.file("charts.xlsx")).status, 0);
  std::vector<ReadSheet> sheets = readWorkbook(dir.file("charts.xlsx"));
  const ReadSheet& summary = sheets[0];
  ASSERT_EQ(summary.charts.size(), 3u);
  for (std::size_t k = 1; k < sheets.size(); ++k) EXPECT_TRUE(sheets[k].charts.empty()) << sheets[k].name;
  struct Drawn {
    std::string name;
    std::vector<std::string> categories, values;
  };
  auto drawn = [&](const ReadChart& chart) {
    std::vector<Drawn> series;
    for (const ReadChart::Series& one : chart.series) {
      for (const std::string* cells : {&one.name, &one.categories, &one.values})
        EXPECT_TRUE(cells->starts_with("Summary!$")) << *cells;
      series.push_back({cellsAt(summary, one.name)[0], cellsAt(summary, one.categories), cellsAt(summary, one.values)});
    }
    return series;
  };
  const std::vector<std::string> species{"Walleye", "Bass", "Pike"}, years{"1990", "1991"};
  const ReadChart &longest = summary.charts[0], &byYear = summary.charts[1], &byMonth = summary.charts[2];
  EXPECT_EQ(longest.kind + " " + longest.grouping, "bar clustered");
  std::vector<Drawn> series = drawn(longest);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].name, "Longest (in)");
  EXPECT_EQ(series[0].categories, species);
  EXPECT_EQ(series[0].values, (std::vector<std::string>{"24", "15", "30"}));

  EXPECT_EQ(byYear.kind + " " + byYear.grouping, "col stacked");
  series = drawn(byYear);
  ASSERT_EQ(series.size(), 4u);
  const std::vector<std::vector<std::string>> perYear{{"1", "2"}, {"1", "0"}, {"1", "0"}, {"0", "0"}};
  for (std::size_t s = 0; s < series.size(); ++s) {
    EXPECT_EQ(series[s].name, s < 3 ? species[s] : "(other)");
    EXPECT_EQ(series[s].categories, years);
    EXPECT_EQ(series[s].values, perYear[s]) << series[s].name;
  }

  EXPECT_EQ(byMonth.kind + " " + byMonth.grouping, "col clustered");
  series = drawn(byMonth);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].name, "Entries");
  EXPECT_EQ(series[0].categories.size(), 12u);
  EXPECT_EQ(series[0].categories[4], "May");
  EXPECT_EQ(series[0].values[4], "3");

  // Beside its table: at its header row, right of its last column.
  for (const ReadChart& chart : summary.charts) {
    std::size_t header = std::stoul(chart.series[0].name.substr(chart.series[0].name.rfind('$') + 1)) - 1;
    EXPECT_EQ(chart.row, header);
    EXPECT_GT(chart.column, trimmedRow(summary.row(header, 16)).size() - 1);
  }

  if (!hasLibreOffice()) GTEST_SKIP() << kNoLibreOffice;
  std::map<std::string, test::Rows> read = libreOfficeSheets(dir, "charts.xlsx");
  EXPECT_EQ(filledRows(read["Summary"]), SummaryFixture::rows()) << "LibreOffice reads the same Summary";
}

// A Summary of more rows than a sheet holds (here 12) is cut at its last
// row, which says so and where the whole is; no chart draws from rows left
// out.
TEST_F(WorkbookTest, ASummaryLongerThanASheetSaysWhereItIsCut) {
  SummaryFixture fixture(dir);
  ASSERT_EQ(exported(fixture.files, dir.file("cut.xlsx"), 12).status, 0);
  std::vector<ReadSheet> sheets = readWorkbook(dir.file("cut.xlsx"));
  const ReadSheet& summary = sheets[0];
  test::Rows expected = SummaryFixture::rows();
  expected.resize(10);  // rows 0-10 of the sheet, the 8th blank
  expected.push_back({"Cut here: a sheet holds 12 rows; qfconvert --summary of the same logs shows every table whole."});
  EXPECT_EQ(filledRows(summary), expected);
  EXPECT_EQ(summary.rows(), 12u);
  EXPECT_TRUE(summary.charts.empty());
  EXPECT_TRUE(summary.breaks.empty());
}

// LibreOffice, where it is installed, reads the same cells: its CSV of the
// workbook's sheet is the records' texts.
TEST_F(WorkbookTest, LibreOfficeReadsTheSameCells) {
  if (!hasLibreOffice()) GTEST_SKIP() << kNoLibreOffice;
  std::vector<std::uint8_t> log = test::newLog(oddNewRecords());
  test::writeBytes(dir.file("CATCH91.DAT"), log);
  ASSERT_EQ(exported({dir.file("CATCH91.DAT")}, dir.file("catch91.xlsx")).status, 0);
  std::map<std::string, test::Rows> sheets = libreOfficeSheets(dir, "catch91.xlsx");
  ASSERT_EQ(sheets.size(), 2u);
  const test::Rows rows = firstColumns(sheets["CATCH91.DAT"], kNewLayout.size());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], test::kRecordLabels);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(rows[k + 1], cellsOf(log, k, true)) << "record " << k;
}

}  // namespace
}  // namespace qf
