// The workbook's first sheet, "Summary": the catch summary's tables
// (companions/catch_summary.h), one under another, and charts beside them
// drawn from their cells.
//
// From the top: what was read (logs, records, first and last day, the
// units of the added columns, and each log's day order and units of bare
// numbers); by species, with the chart of each species' longest fish; the
// entries of each year by species, with its chart of columns stacked by
// species; by month, with its chart; by lure within each species; by
// angler; and what was not read, each field's count and its first texts
// with their log and record. Each table begins a printed page (landscape,
// one page wide), so a chart is never cut at a page's edge.
//
// The library writes a sheet's rows in order, and the summary is known
// only once every record has been read: the sheet is added first, so that
// it is the first a reader shows, and written last.
#pragma once

#include "companions/catch_summary.h"
#include "companions/workbook_export.h"

namespace qf {

// The rows of each table's chart: a table shorter than its chart is given
// empty rows down to its end before the next begins.
constexpr std::size_t kChartRows = 18;

void writeSummarySheet(Workbook& workbook, const CatchSummary& summary);

}  // namespace qf
