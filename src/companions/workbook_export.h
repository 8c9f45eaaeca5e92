// The records of logs as an Office Open XML workbook (.xlsx), written with
// libxlsxwriter in its constant-memory mode: each sheet's rows go out in
// order as they are written, so each record goes to its sheets side by
// side as the logs are read, one after another (log_export.h reads them
// twice: first for their choices, then for the rows).
//
// The first sheet is "Summary" (companions/summary_sheet.h), added first
// and written last. Then one sheet a log, named after it (ExportLog::name,
// cut to the 31 characters a sheet name holds, and []:*?/\ and an
// apostrophe at either end made _); with several logs, before them, a sheet
// "All catches" holds every log's rows after a LOG column. Sheet names
// differ whatever their case, in any script, as readers compare them
// (Unicode simple case folding:
// "ñandú.dat" and "ÑANDÚ.DAT (2)").
// A sheet holds 1,048,576 rows, the header's included; more go on to a
// sheet of the same name with " 2", " 3", ... ("All catches 2").
//
// Every cell of a record's columns is a text cell holding exactly the
// field's text, its bytes turned into their code page 437 glyphs as in the
// CSV: never a formula, never a number. After them, the record's facts
// (records/catch_facts.h) as real cells: DAY a date shown yyyy-mm-dd (a
// calendar day only), LENGTH and WEIGHT numbers in the workbook's unit
// systems, FISH a number; each empty where its text was not read, never 0.
// An empty field leaves its cell empty; a record whose
// fields are all empty still has its row, of blank cells formatted as text
// (a row without a cell is not written at all). The header row is
// the record columns' labels, bold, frozen, and filters every row below it; each
// column is as wide as its longest text as a font draws it (a wide East
// Asian character two), up to 60, and never narrower than its header with
// the filter's button; the "number stored as text" mark is switched off.
// Each sheet prints landscape, one page wide and as many tall as it takes,
// its header on every page, and "SHEET, page N of M" centred at each foot.
// Text that reads as the escape _xHHHH_ by which the format writes a
// character has its underscore written as that escape (_x005F_), so a
// reader shows the text itself: in the cells, the LOG column and the sheet
// names alike.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cstdio>

#include "companions/export_sources.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qf {

struct RecordFacts;
struct Day;

// While one is in scope, what the library writes on stderr is kept from
// the terminal: the program's stop says what went wrong, escaped.
struct LibraryQuiet {
  LibraryQuiet();
  ~LibraryQuiet();
  LibraryQuiet(const LibraryQuiet&) = delete;
  LibraryQuiet& operator=(const LibraryQuiet&) = delete;
  FILE* kept;
};

struct Workbook;
// What the library could not do, as a stop at write of the workbook: the
// system's reason when it left one (errno), else what.
[[noreturn]] void libraryStop(const Workbook& workbook, const char* what);

// The rows of a sheet, its header included.
constexpr std::int64_t kSheetRows = 1048576;
// The widest a column is made, in characters.
constexpr std::size_t kWidestColumn = 60;

// The unit systems the added LENGTH and WEIGHT columns give their numbers
// in, one for the whole workbook.
struct WorkbookUnits {
  bool metricLengths = false;  // centimetres, else inches
  bool metricWeights = false;  // kilograms, else pounds
};

// The labels of the columns after a record's: DAY, LENGTH (in) or (cm),
// WEIGHT (lb) or (kg), FISH.
std::vector<std::string> factLabels(const WorkbookUnits& units);

struct WorkbookSheet {
  lxw_worksheet* sheet = nullptr;
  std::int64_t nextRow = 1;
  std::vector<std::size_t> widths;  // each column's longest text so far, in columns as a font draws it
  std::vector<std::size_t> least;   // each column's header with its filter's button
};

// A chain of sheets that fill up one after another.
struct SheetChain {
  std::vector<std::size_t> sheets;
  std::size_t at = 0;
};

struct Workbook {
  Workbook() = default;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  // A workbook that was not closed is let go without writing anything.
  ~Workbook();

  lxw_workbook* book = nullptr;
  lxw_format* bold = nullptr;
  lxw_format* text = nullptr;  // the text number format, for a blank record's cells
  lxw_format* date = nullptr;  // DAY's cells: yyyy-mm-dd
  WorkbookUnits units;
  int fd = -1;            // the workbook's file, read back once it is written
  std::string tmpFolder;  // where the library keeps its (unnamed) temporary files
  std::int64_t rowsPerSheet = kSheetRows;
  std::vector<WorkbookSheet> sheets;
  std::size_t summary = 0;        // the sheet "Summary", the first
  SheetChain all;                 // "All catches", none when one log
  std::vector<SheetChain> ofLog;  // each log's own; none when "All catches" alone
  std::vector<std::string> logCells;  // each log's LOG cell, as the format writes it
  std::string cell;               // the text of the cell being written
  // For stops: the workbook's file as given, and its host path.
  std::string shown, hostPath;
};

// The sheet names for a chain of count sheets from stem, as a reader shows
// them: stem, stem 2, ...; with " (2)", " (3)", ... after the stem while
// any of them is taken (as taken holds them, case folded). Each fits a
// sheet as the format writes it, its escapes included. Adds them to taken.
std::vector<std::string> sheetNames(std::string_view stem, std::int64_t count, std::set<std::string>& taken);

// Starts the workbook at path (fd: the same file, open for reading too),
// with every sheet the logs' rows need, their headers written; the
// library's temporary files go to tmpFolder. Without ownSheets, the logs
// of several get no sheet of their own: "All catches" alone. A failure of
// the library stops the program at write of shown, and that stop is all
// standard error says of it: the library's own lines, which name paths
// unescaped, are kept from it.
void openWorkbook(Workbook& workbook, const std::string& path, int fd, const std::string& tmpFolder,
                  const ExportSources& sources, std::int64_t rowsPerSheet, std::string_view shown,
                  const std::string& hostPath, bool ownSheets = true, const WorkbookUnits& units = {});
// Writes one record of sources.logs[log] to its sheets, its facts in the
// columns after its own.
void putWorkbookRecord(Workbook& workbook, std::size_t log, const ExportLog& from, const std::uint8_t* record,
                       const RecordFacts& facts);
// Cells of the row sheet.nextRow of a sheet other than the records' (the
// Summary): a text as UTF-8, a number, a day as a date cell (a calendar
// day), each widening its column to what it shows up to widest characters;
// a text that is let run on into the empty cells after it widens none.
enum class TextRun : std::uint8_t { InColumn, RunsOn };
void putTextCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, std::string_view utf8,
                 bool bold = false, TextRun run = TextRun::InColumn, std::size_t widest = kWidestColumn);
void putNumberCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, double number);
void putDayCell(Workbook& workbook, WorkbookSheet& sheet, std::size_t column, const Day& day);
// Sets the widths and writes the workbook out: seconds for a large one,
// in a child process that a stop ends at once (the program stops with
// it). Then reads it back: a part cut short (a
// write the library did not see fail) stops the program with 101 at write.
void closeWorkbook(Workbook& workbook);

}  // namespace qf
