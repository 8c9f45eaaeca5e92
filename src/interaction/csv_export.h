// --export FILE: the records of a log, old or new layout, as CSV on
// standard output (RFC 4180, UTF-8, CRLF line ends). The header row is the
// record screen's labels from the new layout's table without their colons
// (a label the table gives more than once numbered: COMMENTS 1, 2, 3; the
// never-shown trailing text named from its field: TRAILING TEXT); then one
// row per record, each field's text as its counted length says, each byte
// turned into its code page 437 glyph (bytes 10 and 13 too, so no cell holds
// a line break). An old record's cells for the four fields the new layout
// adds are empty. A cell a spreadsheet could run as a formula gets a
// leading '.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interaction/companion.h"

namespace qf {

// The status of --export for a file that is no catch log.
constexpr int kNotALogStatus = 65;

enum class LogLayout { old, converted, neither };

// The layout of a file of length bytes: a whole number of 564-byte records
// only, new; of 410-byte records only, old; of both, new when some whole
// 564-byte window carries the new layout's marks, else old; of neither,
// neither.
LogLayout layoutOf(std::int64_t length, bool markedWindow);

// The header row's cells.
std::vector<std::string> csvLabels();

// A cell as a row holds it: text beginning with =, + or @, or with - and
// then anything but a digit, gets a leading '; a cell with a quote, a comma
// or a line break is quoted, its quotes doubled.
std::string csvCell(std::string_view text);

// Writes the log file (a host path; its last name matched as a DOS name,
// whatever its case, when it is one) to out and gives 0. A file of neither
// layout stops the program with kNotALogStatus and the integrity check's
// words; a file that cannot be opened or read, with its failure number.
int exportLog(std::string_view file, ReportOut& out);

}  // namespace qf
