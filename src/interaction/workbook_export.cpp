/*
 * Writes catch records into a workbook through libxlsxwriter: a chain of sheets for each log and,
 * when the sources are several, one more chain that takes every record with its log's name in
 * front. openWorkbook comes first and creates all the sheets, sized from the record counts, with
 * their header rows. putWorkbookRecord then appends rows, and closeWorkbook sets the column widths
 * gathered on the way and has the file written. Chains refer to sheets by index into the
 * workbook's list, where each sheet keeps its own next row and widths. A library failure is thrown
 * as a stop.
 */
#include "interaction/workbook_export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "interaction/csv_export.h"
#include "records/catch_record.h"
#include "services/cp437.h"
#include "services/files/dos_error.h"

namespace qf {
namespace {

// The most characters a sheet's name holds, as a spreadsheet counts them.
constexpr std::size_t kSheetNameUnits = 31;
// The whole of every sheet, for marks switched off on all of it.
constexpr char kWholeSheet[] = "A1:XFD1048576";

// What the library could not do, as a stop at write of the workbook: the
// system's reason when it left one, else its own.
[[noreturn]] void libraryStop(const Workbook& workbook, const char* what) {
  // Callers clear errno just before the library call, so a nonzero value here comes from that call
  // and not from an earlier one.
  IoFailure failure = errno != 0 ? hostFailure(errno) : IoFailure{kGeneralFailure, what};
  throw ioStop(failure, "write", workbook.shown, workbook.hostPath);
}

// UTF-8 text's length as a spreadsheet counts it: in UTF-16 units.
std::size_t unitsOf(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing. A lead byte of F0 or more starts a character
    // beyond U+FFFF, which takes two UTF-16 units; all others take one.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The longest start of UTF-8 text that is at most units long, cut between
// characters.
std::string_view cutTo(std::string_view text, std::size_t units) {
  std::size_t at = 0, used = 0;
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t cost = lead >= 0xF0 ? 2 : 1;
    // A character that would pass the limit is left out whole: with one unit left, a four-byte
    // character costs two and ends the cut before it.
    if (used + cost > units) break;
    used += cost;
    // Text that ends inside a character would carry the position past its end, hence the min.
    at = std::min(text.size(), at + length);
  }
  return text.substr(0, at);
}

// A name as a sheet may bear it: []:*?/\ and an apostrophe at either end
// made _.
std::string sheetSafe(std::string_view name) {
  std::string safe(name.empty() ? "log" : name);
  // strchr finds the set's own terminating zero too, so a zero byte has to be excluded by hand.
  for (char& c : safe)
    if (std::strchr("[]:*?/\\", c) != nullptr && c != '\0') c = '_';
  if (safe.front() == '\'') safe.front() = '_';
  if (safe.back() == '\'') safe.back() = '_';
  return safe;
}

// Folds ASCII letters only, whatever the locale. sheetNames compares names in this form because a
// spreadsheet takes names differing only in case as the same.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool isHexDigit(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether text starts with what the format reads as an escaped character:
// _x, four hex digits, _.
bool startsEscape(const std::uint8_t* text, std::size_t n) {
  return n >= 7 && text[0] == '_' && text[1] == 'x' && isHexDigit(text[2]) && isHexDigit(text[3]) &&
         isHexDigit(text[4]) && isHexDigit(text[5]) && text[6] == '_';
}

// The cell's text for a field's bytes: each byte's glyph in UTF-8.
void cellText(std::string& cell, const std::uint8_t* text, std::size_t n) {
  // This escape spells the underscore itself: a field holding _x0041_ becomes _x005F_x0041_, which
  // reads back as the seven characters and not as A.
  static constexpr std::string_view kUnderscore = "_x005F_";
  // Sized for the worst case, seven bytes for each field byte, and cut back at the end. That room
  // also lets every glyph be copied as three bytes while the position moves by its real size.
  cell.resize(n * kUnderscore.size());
  char* at = cell.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '_' && startsEscape(text + i, n - i)) {
      at = std::copy(kUnderscore.begin(), kUnderscore.end(), at);
      continue;
    }
    const Utf8Glyph& glyph = kCp437Utf8[text[i]];
    std::memcpy(at, glyph.bytes, 3);
    at += glyph.size;
  }
  cell.resize(static_cast<std::size_t>(at - cell.data()));
}

// Writes one cell in the sheet's next row and raises the column's width to units if that is wider.
// It leaves nextRow alone, since all cells of a row share it; the caller moves it on once the row
// is done.
void writeCell(const Workbook& workbook, WorkbookSheet& sheet, std::size_t column, const std::string& text,
               std::size_t units, lxw_format* format = nullptr) {
  errno = 0;
  lxw_error failed = worksheet_write_string(sheet.sheet, static_cast<lxw_row_t>(sheet.nextRow),
                                            static_cast<lxw_col_t>(column), text.c_str(), format);
  if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
  sheet.widths[column] = std::max(sheet.widths[column], units);
}

// A chain of sheets of these names, each with the header row.
SheetChain addSheets(Workbook& workbook, const std::vector<std::string>& names,
                     const std::vector<std::string>& labels) {
  SheetChain chain;
  for (const std::string& name : names) {
    errno = 0;
    WorkbookSheet sheet;
    sheet.sheet = workbook_add_worksheet(workbook.book, name.c_str());
    if (sheet.sheet == nullptr) libraryStop(workbook, "a sheet could not be added");
    sheet.widths.assign(labels.size(), 0);
    sheet.nextRow = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) writeCell(workbook, sheet, c, labels[c], unitsOf(labels[c]), workbook.bold);
    // The header went to row 0, so records begin at row 1.
    sheet.nextRow = 1;
    worksheet_freeze_panes(sheet.sheet, 1, 0);
    worksheet_ignore_errors(sheet.sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, kWholeSheet);
    // Taken before the push, this is the index the sheet is about to get. An index stays good when
    // the vector grows, where a pointer would not.
    chain.sheets.push_back(workbook.sheets.size());
    workbook.sheets.push_back(std::move(sheet));
  }
  return chain;
}

// The chain's sheet for its next row.
WorkbookSheet& rowSheet(Workbook& workbook, SheetChain& chain) {
  WorkbookSheet* sheet = &workbook.sheets[chain.sheets[chain.at]];
  // nextRow counts the header as well, so a limit of 5 rows means 4 records on a sheet. The last
  // sheet of a chain has no successor and goes on taking rows.
  if (sheet->nextRow >= workbook.rowsPerSheet && chain.at + 1 < chain.sheets.size())
    sheet = &workbook.sheets[chain.sheets[++chain.at]];
  return *sheet;
}

}  // namespace

// Frees a book that was never closed, as when a stop is thrown midway. closeWorkbook clears the
// pointer before closing, so nothing is freed twice.
Workbook::~Workbook() {
  if (book != nullptr) lxw_workbook_free(book);
}

// Tries the plain stem first, then the stem with (2), (3) and so on, until no name of the whole
// series is taken. Only then are the names entered in taken, in lower case.
std::vector<std::string> sheetNames(std::string_view stem, std::int64_t count, std::set<std::string>& taken) {
  std::size_t last = count > 1 ? 1 + std::to_string(count).size() : 0;  // " 12"
  for (int k = 1;; ++k) {
    std::string tag;
    if (k > 1) tag.append(" (").append(std::to_string(k)).append(")");
    // Tag and number come out of the 31 units: with 12 sheets and the tag " (2)", the stem keeps
    // 31 - 4 - 3 = 24. sheetSafe swaps characters one for one, so it does not lengthen a nonempty
    // cut.
    std::string_view cut = cutTo(stem, kSheetNameUnits - tag.size() - last);
    while (cut.size() > 1 && cut.back() == ' ') cut.remove_suffix(1);
    std::string base = sheetSafe(cut) + tag;
    std::vector<std::string> names{base};
    for (std::int64_t n = 2; n <= count; ++n) names.push_back(std::string(base).append(" ").append(std::to_string(n)));
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return taken.count(lowerCase(name)); })) {
      for (const std::string& name : names) taken.insert(lowerCase(name));
      return names;
    }
  }
}

void openWorkbook(Workbook& workbook, const std::string& path, const std::string& tmpFolder,
                  const ExportSources& sources, std::int64_t rowsPerSheet, std::string_view shown,
                  const std::string& hostPath) {
  workbook.rowsPerSheet = rowsPerSheet;
  workbook.tmpFolder = tmpFolder;
  workbook.shown = std::string(shown);
  workbook.hostPath = hostPath;
  lxw_workbook_options options{};
  // In this mode the library holds only the current row of a sheet in memory, so rows must be
  // written in ascending order and cannot be revisited.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = workbook.tmpFolder.data();
  errno = 0;
  workbook.book = workbook_new_opt(path.c_str(), &options);
  if (workbook.book == nullptr) libraryStop(workbook, "the workbook could not be started");
  workbook.bold = workbook_add_format(workbook.book);
  format_set_bold(workbook.bold);

  // A spreadsheet keeps "History" for itself.
  std::set<std::string> taken{"history"};
  // One row goes to the header, so rowsPerSheet must be at least 2. With 5 rows, 9 records need (9
  // + 3) / 4 = 3 sheets; a log without records still gets one.
  const std::int64_t perSheet = rowsPerSheet - 1;
  auto sheetsFor = [&](std::int64_t records) { return std::max<std::int64_t>(1, (records + perSheet - 1) / perSheet); };
  std::vector<std::string> labels = csvLabels();
  if (sources.several) {
    std::int64_t total = 0;
    for (const auto& log : sources.logs) total += log->records;
    std::vector<std::string> withLog{"LOG"};
    withLog.insert(withLog.end(), labels.begin(), labels.end());
    workbook.all = addSheets(workbook, sheetNames("All catches", sheetsFor(total), taken), withLog);
  }
  // Chains are added in the order of sources.logs, which is what makes putWorkbookRecord's log
  // index fit ofLog.
  for (const auto& log : sources.logs)
    workbook.ofLog.push_back(addSheets(workbook, sheetNames(log->name, sheetsFor(log->records), taken), labels));
}

void putWorkbookRecord(Workbook& workbook, std::size_t log, const ExportLog& from, const std::uint8_t* record) {
  WorkbookSheet& own = rowSheet(workbook, workbook.ofLog[log]);
  // Both sheets may be held by address here because the list no longer grows once the workbook is
  // open.
  WorkbookSheet* all = workbook.all.sheets.empty() ? nullptr : &rowSheet(workbook, workbook.all);
  if (all != nullptr) writeCell(workbook, *all, 0, from.name, unitsOf(from.name));
  std::size_t c = 0;
  for (const RecordColumn& column : recordColumns(from.isNew)) {
    const std::uint8_t* field = record + column.offset;
    // The length byte may claim more than the field holds, so it is capped at the capacity. An
    // empty field writes no cell, but its column is still counted.
    std::size_t n = column.none ? 0 : std::min<std::size_t>(field[0], column.capacity);
    if (n > 0) {
      cellText(workbook.cell, field + 1, n);
      // Each byte shows as one glyph, so n serves as the width even where an escape made the
      // cell's text longer.
      writeCell(workbook, own, c, workbook.cell, n);
      if (all != nullptr) writeCell(workbook, *all, c + 1, workbook.cell, n);
    }
    ++c;
  }
  ++own.nextRow;
  if (all != nullptr) ++all->nextRow;
}

// Widths can be set this late because the library puts the sheets together only at the close.
void closeWorkbook(Workbook& workbook) {
  for (const WorkbookSheet& sheet : workbook.sheets)
    for (std::size_t c = 0; c < sheet.widths.size(); ++c)
      worksheet_set_column(sheet.sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                           static_cast<double>(std::min(sheet.widths[c], kWidestColumn)), nullptr);
  errno = 0;
  lxw_workbook* book = workbook.book;
  workbook.book = nullptr;  // the close lets it go, whatever it gives
  lxw_error failed = workbook_close(book);
  if (failed != LXW_NO_ERROR) libraryStop(workbook, lxw_strerror(failed));
}

}  // namespace qf
