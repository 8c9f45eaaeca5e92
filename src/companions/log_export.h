// --export [--output OUT] FILE...: the records of catch logs, old or new
// layout, for a spreadsheet. The logs are found and judged first (see
// export_sources.h), so that a FILE that is no log stops the command
// before anything is written.
//
// Without OUT, CSV on standard output (csv_export.h). With OUT, a new file
// that is never written over another (output_file.h): an OUT that exists
// already is refused with 80 before anything is made, and the file is
// made in OUT's folder without a name (or, where the file system has no
// unnamed files, under a temporary name), flushed to disk and only then
// given its name; an OUT ending in .xlsx, in any case, is a workbook
// (workbook_export.h), any other CSV. A stop or a failure leaves neither
// OUT nor a temporary file. The library's close, which writes a workbook's
// file, runs in a process of its own that a stop ends at once.
//
// A log is open while it is judged, and again while its rows are written
// (export_sources.h), one at a time. A workbook reads each log twice, each
// reading checking the log's standing at every block and at its end: first
// for the log's choices (day order, units of bare numbers) and the
// workbook's unit systems, then for the rows and the summary of their
// facts; so a log changed during either reading or between them is 032.
// A workbook's library keeps a temporary file open for each sheet until
// its close, so the limit of open files is raised as far as the system
// lets a process raise it, and where it still cannot hold a sheet for each
// of several logs the workbook has "All catches" alone, with a line on
// standard error. Before anything is made, a workbook's room is looked at
// (statvfs) on OUT's file system, where the library keeps its temporary
// files too: the temporary sheets, estimated from the records, and the
// workbook; for a CSV OUT, the least its rows take. Too little is 101 at
// write, with what is needed and what is free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "companions/companion.h"
#include "companions/export_sources.h"
#include "companions/workbook_export.h"
#include "services/files/record_blocks.h"

namespace qf {

// Calls put with each record of the log in order, read through the block a
// batch at a time, a stop looked for before each, and the log's standing
// before each and at its end; a read that fails, or a file that ends
// before its records, stops (its failure number; 100), and so does a log
// that is no longer as it was judged (032). Every reading of a log's
// records goes through it, so that a log changed between two readings, or
// during one, is refused.
void forEachRecord(const ExportLog& log, RecordBlock& block, const std::function<void(const std::uint8_t*)>& put);

// Whether OUT names a workbook: it ends in .xlsx, in any case.
bool isWorkbookName(std::string_view output);

// Runs the command; gives 0 or stops. rowsPerSheet: the rows a workbook's
// sheet holds, its header's included.
int exportLogs(const std::vector<std::string>& files, const std::string& output, ReportOut& out,
               std::int64_t rowsPerSheet = kSheetRows);

}  // namespace qf
