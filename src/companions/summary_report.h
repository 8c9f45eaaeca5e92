// --summary FILE|FOLDER...: what the catch logs' records add up to, as
// text on standard output: what was read and how, then by species, by
// year, by month, the lures of each species, the anglers, and at the end
// what was not read, with samples. The numbers are those of a workbook's
// "Summary" sheet of the same logs (catch_summary.h).
//
// The logs are found and judged as --export finds them (export_sources.h:
// the same operands, refusals and exit statuses). Each log's records are
// read twice, both times through forEachRecord (log_export.h), so that a
// log that changes between or during the readings is refused with 032:
// the first reading decides the log's day order and the units of its bare
// numbers, the second reads the facts.
//
// The tables fit 80 columns: numbers are never cut; a name too long for
// its column is cut and ends in "…" in a UTF-8 locale, "..." in any
// other. Every text from a record shows as its code page 437 glyphs, and
// every line is escaped as every line the program writes.
#pragma once

#include <string>
#include <vector>

#include "companions/catch_summary.h"
#include "companions/companion.h"
#include "companions/export_sources.h"
#include "services/files/record_blocks.h"

namespace qf {

// The width the report fits.
constexpr std::size_t kSummaryColumns = 80;

// The year of the log file's last change, in local time: a two-digit year
// is read as the latest year with its digits not after it.
int lastChangeYear(const ExportLog& log);

// The log's two readings, added to the summary.
void summarizeLog(CatchSummary& summary, const ExportLog& log, RecordBlock& block);

// The report of a summary, as it is written: lines of at most
// kSummaryColumns columns, each ending in a newline.
std::string summaryText(const CatchSummary& summary);

// Runs the command; gives 0 or stops.
int summarizeLogs(const std::vector<std::string>& files, ReportOut& out);

}  // namespace qf
