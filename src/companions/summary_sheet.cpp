#include "companions/summary_sheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "companions/log_state.h"

namespace qf {
namespace {

constexpr char kSheet[] = "Summary";

// The sheet being written, its rows in order, and where each table began.
struct SummaryWriter {
  Workbook& workbook;
  WorkbookSheet& sheet;
  std::vector<lxw_row_t> pageBreaks;  // before each table but the first
  UnitSystem lengths, weights;
  bool cut = false;  // rows left out: the sheet's last row says so
};

// Whether the row being written is above the sheet's last, which is kept
// for the line that says the sheet was cut; notes the cut when it is not.
bool fits(SummaryWriter& w) {
  if (w.sheet.nextRow < w.workbook.rowsPerSheet - 1) return true;
  w.cut = true;
  return false;
}
// The last row of rows first..last that fits.
lxw_row_t lastFitting(const SummaryWriter& w, lxw_row_t last) {
  return std::min<lxw_row_t>(last, static_cast<lxw_row_t>(w.workbook.rowsPerSheet - 2));
}
// Whether a table whose header row is top has a row of values in the sheet.
bool chartFits(const SummaryWriter& w, lxw_row_t top) { return top + 1 <= lastFitting(w, top + 1); }

// The widest a text column of the Summary is made: a longer text shows
// its start, and the whole in the cell.
constexpr std::size_t kWidestSummaryText = 24;

void text(SummaryWriter& w, std::size_t column, std::string_view utf8, bool bold = false) {
  if (fits(w)) putTextCell(w.workbook, w.sheet, column, utf8, bold, TextRun::InColumn, kWidestSummaryText);
}
// A text that runs on into the empty cells after it: a title, a sentence.
void runningText(SummaryWriter& w, std::size_t column, std::string_view utf8, bool bold = false) {
  if (fits(w)) putTextCell(w.workbook, w.sheet, column, utf8, bold, TextRun::RunsOn);
}
void number(SummaryWriter& w, std::size_t column, double value) {
  if (fits(w)) putNumberCell(w.workbook, w.sheet, column, value);
}
void count(SummaryWriter& w, std::size_t column, std::uint64_t value) {
  number(w, column, static_cast<double>(value));
}
// A calendar day as a date cell; a month of a year as its text, yyyy-mm.
void day(SummaryWriter& w, std::size_t column, const Day& d) {
  if (d.day == 0)
    text(w, column, dayText(d));
  else if (fits(w))
    putDayCell(w.workbook, w.sheet, column, d);
}
void nextRow(SummaryWriter& w) { ++w.sheet.nextRow; }
lxw_row_t row(const SummaryWriter& w) { return static_cast<lxw_row_t>(w.sheet.nextRow); }

// A table's title row, on a new printed page unless it is the first, then
// its header row if it has one.
void startTable(SummaryWriter& w, std::string_view title, const std::vector<std::string>& header) {
  if (w.sheet.nextRow > 0 && fits(w)) w.pageBreaks.push_back(row(w));
  runningText(w, 0, title, true);
  nextRow(w);
  if (header.empty()) return;
  for (std::size_t c = 0; c < header.size(); ++c) text(w, c, header[c], true);
  nextRow(w);
}

// Empty rows down to the end of a chart that began at the header row top,
// then one more between this table and the next.
void endTable(SummaryWriter& w, lxw_row_t top, bool charted) {
  if (charted && w.sheet.nextRow < static_cast<std::int64_t>(top + kChartRows)) w.sheet.nextRow = top + kChartRows;
  nextRow(w);
}

// A table without a chart: a row of cells for each of rows, put by put.
template <typename Rows, typename Put>
void writeTable(SummaryWriter& w, std::string_view title, const std::vector<std::string>& header, const Rows& rows,
                Put put) {
  startTable(w, title, header);
  for (const auto& one : rows) {
    put(one);
    nextRow(w);
  }
  nextRow(w);
}

// A chart of the given type, titled.
lxw_chart* addChart(SummaryWriter& w, std::uint8_t type, const char* title) {
  LibraryQuiet quiet;
  errno = 0;
  lxw_chart* chart = workbook_add_chart(w.workbook.book, type);
  if (chart == nullptr) libraryStop(w.workbook, "a chart could not be added");
  chart_title_set_name(chart, title);
  return chart;
}

// The chart, its series added, placed at the table's header row top, in
// the column after the table's last.
void placeChart(SummaryWriter& w, lxw_chart* chart, lxw_row_t top, std::size_t afterColumn) {
  LibraryQuiet quiet;
  errno = 0;
  lxw_chart_options options{};
  options.x_offset = 8;
  options.x_scale = 1.0;
  options.y_scale = 1.1;
  if (worksheet_insert_chart_opt(w.sheet.sheet, top, static_cast<lxw_col_t>(afterColumn + 1), chart, &options) !=
      LXW_NO_ERROR)
    libraryStop(w.workbook, "a chart could not be added");
}

// A series of the rows first..last: categories in column categories, values
// in column values, named by the header cell above the values.
void addSeries(SummaryWriter& w, lxw_chart* chart, lxw_row_t header, lxw_row_t first, lxw_row_t last,
               std::size_t categories, std::size_t values) {
  LibraryQuiet quiet;
  errno = 0;
  lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
  if (series == nullptr) libraryStop(w.workbook, "a chart could not be added");
  last = lastFitting(w, last);
  chart_series_set_categories(series, kSheet, first, static_cast<lxw_col_t>(categories), last,
                              static_cast<lxw_col_t>(categories));
  chart_series_set_values(series, kSheet, first, static_cast<lxw_col_t>(values), last, static_cast<lxw_col_t>(values));
  chart_series_set_name_range(series, kSheet, header, static_cast<lxw_col_t>(values));
}

std::string lengthHeader(const SummaryWriter& w, std::string_view what) {
  return std::string(what) + " (" + std::string(lengthUnitName(w.lengths)) + ")";
}
std::string weightHeader(const SummaryWriter& w, std::string_view what) {
  return std::string(what) + " (" + std::string(weightUnitName(w.weights)) + ")";
}

void writeRead(SummaryWriter& w, const CatchSummary& summary) {
  SummaryRead read = summaryRead(summary);
  startTable(w, "What was read", {});
  text(w, 0, "Logs");
  count(w, 1, read.logs);
  nextRow(w);
  text(w, 0, "Records");
  count(w, 1, read.records);
  nextRow(w);
  text(w, 0, "First day");
  if (read.dated) day(w, 1, read.first);
  nextRow(w);
  text(w, 0, "Last day");
  if (read.dated) day(w, 1, read.last);
  nextRow(w);
  text(w, 0, "Lengths in");
  text(w, 1, w.lengths == UnitSystem::Metric ? "centimetres" : "inches");
  nextRow(w);
  text(w, 0, "Weights in");
  text(w, 1, w.weights == UnitSystem::Metric ? "kilograms" : "pounds");
  nextRow(w);
  nextRow(w);
  // Each log: its records, then how its dates and bare numbers are read.
  text(w, 0, "Log", true);
  text(w, 1, "Records", true);
  runningText(w, 2, "How it is read", true);
  nextRow(w);
  for (const SummaryLog* log : read.perLog) {
    text(w, 0, log->name);
    count(w, 1, log->records);
    runningText(w, 2, "days: " + dayOrderText(log->choices));
    nextRow(w);
    runningText(w, 2, "bare lengths: " + bareLengthText(log->choices));
    nextRow(w);
    runningText(w, 2, "bare weights: " + bareWeightText(log->choices));
    nextRow(w);
  }
  nextRow(w);
}

void writeSpecies(SummaryWriter& w, const std::vector<SpeciesRow>& rows) {
  writeTable(w, "By species", {"Species", "Entries", "Fish", "First day", "Last day"}, rows,
             [&](const SpeciesRow& species) {
               text(w, 0, species.shown);
               count(w, 1, species.entries);
               count(w, 2, species.fish);
               if (species.dated) {
                 day(w, 3, species.first);
                 day(w, 4, species.last);
               }
             });
}

// The longest or the heaviest fish of each species: its value, day, angler,
// log and where, with a chart of the values beside them when charted.
void writeBiggest(SummaryWriter& w, const std::vector<SpeciesRow>& rows, bool longest) {
  std::string value = longest ? lengthHeader(w, "Longest") : weightHeader(w, "Heaviest");
  startTable(w, longest ? "The longest of each species" : "The heaviest of each species",
             {"Species", value, "Day", "Angler", "Log", "Where"});
  lxw_row_t top = row(w) - 1;
  for (const SpeciesRow& species : rows) {
    const Biggest& fish = longest ? species.longest : species.heaviest;
    text(w, 0, species.shown);
    if (fish.found) {
      number(w, 1, longest ? lengthIn(w.lengths, fish.value) : weightIn(w.weights, fish.value));
      if (fish.day.read()) day(w, 2, fish.day.value);
      text(w, 3, fish.angler);
      text(w, 4, fish.place.log);
      text(w, 5, fish.where);
    }
    nextRow(w);
  }
  bool charted = longest && !rows.empty() && chartFits(w, top);
  if (charted) {
    lxw_chart* chart = addChart(w, LXW_CHART_BAR, "The longest fish of each species");
    addSeries(w, chart, top, top + 1, top + static_cast<lxw_row_t>(rows.size()), 0, 1);
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    // A bar chart's x axis is its values', across; its y axis the species,
    // the first at the top as in the table.
    chart_axis_set_name(chart->x_axis, value.c_str());
    chart_axis_set_reverse(chart->y_axis);
    placeChart(w, chart, top, 6);
  }
  endTable(w, top, charted);
}

void writeYears(SummaryWriter& w, const CatchSummary& summary) {
  std::vector<std::string> species = yearSpecies(summary), header{"Year"};
  header.insert(header.end(), species.begin(), species.end());
  header.push_back("(other)");
  std::vector<YearRow> rows = yearRows(summary);
  startTable(w, "Entries by year and species", header);
  lxw_row_t top = row(w) - 1;
  for (const YearRow& year : rows) {
    number(w, 0, year.year);
    for (std::size_t s = 0; s < year.entries.size(); ++s) count(w, s + 1, year.entries[s]);
    count(w, year.entries.size() + 1, year.other);
    nextRow(w);
  }
  bool charted = !rows.empty() && chartFits(w, top);
  if (charted) {
    lxw_chart* chart = addChart(w, LXW_CHART_COLUMN_STACKED, "Entries per year, by species");
    for (std::size_t c = 1; c < header.size(); ++c)
      addSeries(w, chart, top, top + 1, top + static_cast<lxw_row_t>(rows.size()), 0, c);
    chart_legend_set_position(chart, LXW_CHART_LEGEND_RIGHT);
    placeChart(w, chart, top, header.size());
  }
  endTable(w, top, charted);
}

void writeMonths(SummaryWriter& w, const CatchSummary& summary) {
  std::vector<MonthRow> rows = monthRows(summary);
  startTable(w, "By month", {"Month", "Entries", "Fish"});
  lxw_row_t top = row(w) - 1;
  for (const MonthRow& month : rows) {
    text(w, 0, monthName(month.month));
    count(w, 1, month.entries);
    count(w, 2, month.fish);
    nextRow(w);
  }
  bool charted = chartFits(w, top);
  if (charted) {
    lxw_chart* chart = addChart(w, LXW_CHART_COLUMN, "Entries by month");
    addSeries(w, chart, top, top + 1, top + static_cast<lxw_row_t>(rows.size()), 0, 1);
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    placeChart(w, chart, top, 3);
  }
  endTable(w, top, charted);
}

void writeLures(SummaryWriter& w, const CatchSummary& summary) {
  writeTable(w, "By lure, the most taken of each species", {"Species", "Lure", "Entries"}, lureRows(summary),
             [&](const LureRow& lure) {
               text(w, 0, lure.species);
               text(w, 1, lure.lure);
               count(w, 2, lure.entries);
             });
}

void writeAnglers(SummaryWriter& w, const CatchSummary& summary) {
  writeTable(w, "By angler", {"Angler", "Entries", "Fish", "Species"}, anglerRows(summary), [&](const AnglerRow& angler) {
    text(w, 0, angler.shown);
    count(w, 1, angler.entries);
    count(w, 2, angler.fish);
    count(w, 3, angler.species);
  });
}

void writeNotRead(SummaryWriter& w, const CatchSummary& summary) {
  startTable(w, "Not read", {"Field", "Read", "Empty", "Not read", "Text", "Log", "Record"});
  for (const NotReadRow& field : notRead(summary)) {
    text(w, 0, fieldName(field.field));
    count(w, 1, field.read);
    count(w, 2, field.empty);
    count(w, 3, field.count);
    if (field.samples.empty()) nextRow(w);
    for (const NotReadText& sample : field.samples) {
      text(w, 4, sample.text);
      text(w, 5, sample.place.log);
      count(w, 6, sample.place.record);
      nextRow(w);
    }
  }
}

}  // namespace

void writeSummarySheet(Workbook& workbook, const CatchSummary& summary) {
  SummaryWriter w{workbook, workbook.sheets[workbook.summary], {},
                  workbook.units.metricLengths ? UnitSystem::Metric : UnitSystem::Imperial,
                  workbook.units.metricWeights ? UnitSystem::Metric : UnitSystem::Imperial};
  writeRead(w, summary);
  std::vector<SpeciesRow> species = speciesRows(summary);
  writeSpecies(w, species);
  writeBiggest(w, species, true);
  writeBiggest(w, species, false);
  writeYears(w, summary);
  writeMonths(w, summary);
  writeLures(w, summary);
  writeAnglers(w, summary);
  writeNotRead(w, summary);
  if (w.cut) {
    w.sheet.nextRow = w.workbook.rowsPerSheet - 1;
    putTextCell(w.workbook, w.sheet, 0,
                "Cut here: a sheet holds " + withCommas(w.workbook.rowsPerSheet) +
                    " rows; qfconvert --summary of the same logs shows every table whole.",
                true, TextRun::RunsOn);
  }
  // Printed landscape, one page wide, each table from the top of a page.
  LibraryQuiet quiet;
  worksheet_set_landscape(w.sheet.sheet);
  worksheet_fit_to_pages(w.sheet.sheet, 1, 0);
  w.pageBreaks.push_back(0);
  worksheet_set_h_pagebreaks(w.sheet.sheet, w.pageBreaks.data());
}

}  // namespace qf
