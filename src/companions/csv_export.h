// The records of logs as CSV (RFC 4180, UTF-8, CRLF line ends). The header
// row is the record columns' labels (records/record_columns.h), after a LOG
// column when the rows come from several logs; then one row per record,
// each field's text as its counted length says, each byte turned into its
// code page 437 glyph (bytes 10 and 13 too, so no cell holds a line break). An old record's cells for the four fields the new
// layout adds are empty.
//
// The guard: a cell a spreadsheet could run as a formula, one that starts
// with =, +, - or @ and is not a plain number (an optional sign, then
// digits with at most one point among them, at least one digit), gets a
// leading '. A cell with a quote or a comma is quoted, its quotes doubled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companions/companion.h"
#include "companions/export_sources.h"

namespace qf {

// An optional sign, digits with at most one point among them, at least one
// digit: "-5", "+5", "-.5", "3.25"; not "1e5", "-5%", "+5 lb".
bool isPlainNumber(std::string_view text);

// Text (UTF-8) as a row holds it: guarded and quoted as above.
std::string csvCell(std::string_view text);

// Rows built straight into a buffer of the writer's own, handed to out each
// time it holds enough.
struct CsvWriter {
  explicit CsvWriter(ReportOut& out);
  ReportOut& out;
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
};

// The header row; with LOG first when the rows come from several logs.
void putCsvLabels(CsvWriter& writer, bool withLog);
// One record's row: logCell (the LOG cell as csvCell gives it, or empty
// for no LOG column), then the record's cells. The record's bytes may be
// read up to 64 bytes past its end.
void putCsvRecord(CsvWriter& writer, std::string_view logCell, const std::uint8_t* record, bool isNew);
// Hands out what the writer holds.
void flushCsv(CsvWriter& writer);

}  // namespace qf
