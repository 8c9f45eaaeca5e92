// --export [--output OUT] FILE...: the records of catch logs, old or new
// layout, for a spreadsheet. The logs are found and judged first (see
// export_sources.h), so that a FILE that is no log stops the command
// before anything is written.
//
// Without OUT, CSV on standard output (csv_export.h). With OUT, a new file
// that is never written over another (output_file.h): an OUT that exists
// already is refused with 80 before anything is made, and the file is
// made under a temporary name in OUT's folder, flushed to disk and only
// then given its name; an OUT ending in .xlsx, in any case, is a workbook
// (workbook_export.h), any other CSV. A stop or a failure leaves neither
// OUT nor the temporary file. The writing of a workbook's file at its
// close cannot be interrupted: a stop asked for meanwhile is honoured right
// after it.
//
// Every log stays open from its judgement to its last record, so the
// limit of open files is raised as far as the system lets a process raise
// it: a workbook's library also keeps a temporary file open for each sheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companions/companion.h"
#include "companions/workbook_export.h"

namespace qf {

// Whether OUT names a workbook: it ends in .xlsx, in any case.
bool isWorkbookName(std::string_view output);

// Runs the command; gives 0 or stops. rowsPerSheet: the rows a workbook's
// sheet holds, its header's included.
int exportLogs(const std::vector<std::string>& files, const std::string& output, ReportOut& out,
               std::int64_t rowsPerSheet = kSheetRows);

}  // namespace qf
