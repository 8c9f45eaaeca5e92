/*
 * Builds the plain-text summary of catch logs and writes it in one piece. summarizeLogs has the
 * logs found, runs summarizeLog on each so that all add to one CatchSummary, and only then has
 * summaryText turn the totals into text. The section functions take rows computed from that
 * summary and lay them out through two shared paths: line for prose and tableText for columns.
 * Both measure text by the width fittedForTerminal reports, not by its bytes, so escapes and
 * multi-byte characters do not upset the alignment.
 */
#include "companions/summary_report.h"

#include <ctime>

#include <algorithm>
#include <limits>
#include <numeric>

#include "companions/log_export.h"
#include "companions/log_state.h"
#include "records/catch_record.h"
#include "services/console/escaped_text.h"
#include "services/cp437.h"
#include "services/process_state.h"

namespace qf {
namespace {

// ---- tables -------------------------------------------------------------------

// A column: its head, and whether it holds numbers (right-aligned, never
// cut) or names (left-aligned, cut to fit).
struct Column {
  std::string head;
  bool number = false;
};

// The indent is taken out of the 80 columns before the text is fitted, so it must stay below
// kSummaryColumns: the subtraction is unsigned.
std::string line(const std::string& text, std::size_t indent = 0) {
  return std::string(indent, ' ') + fittedForTerminal(text, kSummaryColumns - indent) + "\n";
}

// A piece of a line, and the most columns it may take.
struct Part {
  std::string text;
  // With the default, only what is left of the line limits the piece.
  std::size_t most = std::string::npos;
};

// A line of pieces, each escaped and cut to its most and to what is left
// of the line: a long log name leaves room for what follows it.
std::string line(const std::vector<Part>& parts, std::size_t indent) {
  std::string text(indent, ' ');
  // Each piece uses up part of this budget, so order matters: at indent 2 there are 78 columns,
  // and a log name held to 40 leaves at least 38 for what follows when nothing stands before it.
  std::size_t left = kSummaryColumns - indent;
  for (const Part& part : parts) {
    std::size_t width = 0;
    text += fittedForTerminal(part.text, std::min(part.most, left), &width);
    left -= width;
  }
  return text + "\n";
}

// The most columns a log's name takes in a line of prose.
constexpr std::size_t kLogNameColumns = 40;

// The spaces between two columns.
constexpr std::size_t kGap = 2;

// A row's cells, and lines under it (indented, cut to fit).
struct Row {
  // One cell for each column, in column order: widths and tableText index the cells by column
  // without checking.
  std::vector<std::string> cells;
  std::vector<std::vector<Part>> notes;
};

// The width of the text once escaped, with no limit given so that nothing is cut from the measure.
std::size_t widthOf(const std::string& text) {
  std::size_t width = 0;
  fittedForTerminal(text, std::string::npos, &width);
  return width;
}

// A text, escaped, cut to columns and padded to them.
std::string cell(const std::string& text, std::size_t columns, bool right) {
  std::size_t width = 0;
  std::string shown = fittedForTerminal(text, columns, &width);
  // The width may not exceed columns, or this unsigned difference would wrap. Fitting the text to
  // columns first is what keeps to that.
  std::string pad(columns - width, ' ');
  return right ? pad + shown : shown + pad;
}

// The columns' widths: a number column as wide as its widest cell or head;
// the name columns share what is left of the line, each as wide as its
// widest cell or head where it can be, the widest given up first.
std::vector<std::size_t> widths(const std::vector<Column>& columns, const std::vector<Row>& rows,
                                std::size_t indent) {
  std::vector<std::size_t> width(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    width[c] = widthOf(columns[c].head);
    for (const Row& row : rows) width[c] = std::max(width[c], widthOf(row.cells[c]));
  }
  // What the cells may share once the indent and the gaps are gone. For seven columns at indent 2
  // this is 80 - 2 - 12 = 66.
  const std::size_t room = kSummaryColumns - indent - kGap * (columns.size() - 1);
  auto total = [&] { return std::accumulate(width.begin(), width.end(), std::size_t{0}); };
  // Takes one column at a time from the widest name column, the leftmost on a tie, so long names
  // are levelled and short ones keep their width. With room 74, names of 50 and 40 and a number
  // column of 7, the first drops to 40, then both shrink in turn to 33 and 34.
  while (total() > room) {
    std::size_t widest = columns.size();
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (!columns[c].number && width[c] > 6 && (widest == columns.size() || width[c] > width[widest])) widest = c;
    // Name columns stop shrinking at 6, so this also ends the loop once each of them is that
    // narrow.
    if (widest == columns.size()) break;  // numbers alone: they are never cut
    --width[widest];
  }
  return width;
}

std::string tableText(const std::vector<Column>& columns, const std::vector<Row>& rows, std::size_t indent = 2) {
  std::vector<std::size_t> width = widths(columns, rows, indent);
  // Lays out one line from whatever cellOf gives for a column, so the head and the rows share the
  // same widths and alignment.
  auto rowLine = [&](auto cellOf) {
    std::string text(indent, ' ');
    for (std::size_t c = 0; c < columns.size(); ++c)
      text += (c == 0 ? "" : std::string(kGap, ' ')) + cell(cellOf(c), width[c], columns[c].number);
    // Drops the padding of the last cells. In a line of blanks alone nothing is found, and npos +
    // 1 is 0, which empties the line.
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
  };
  std::string text = rowLine([&](std::size_t c) { return columns[c].head; });
  for (const Row& row : rows) {
    text += rowLine([&](std::size_t c) { return row.cells[c]; });
    // Notes go through line, not through the columns, so they may run the full width and do not
    // widen any column.
    for (const std::vector<Part>& note : row.notes) text += line(note, indent + 2);
  }
  return text;
}

// A count with commas between its thousands: 1,234,567. A sum that
// reached the largest count there is, which it then keeps, says so with a
// plus: 18,446,744,073,709,551,615+.
std::string count(std::uint64_t n) { return withCommas(n) + (n == std::numeric_limits<std::uint64_t>::max() ? "+" : ""); }

// Keeps an empty date field apart from one that holds a text no day was read from.
std::string dayOf(const Reading<Day>& day) {
  if (day.read()) return dayText(day.value);
  return day.state == FieldState::Empty ? "no date" : "date not read";
}

// The value in shown is already converted to the unit. Only the log name has a limit of its own,
// so a long one cannot push out the record number, which comes first in the rest.
std::vector<Part> biggestNote(const char* what, const Biggest& biggest, std::string_view unit, double shown) {
  std::string rest = " record " + count(biggest.place.record) + ", " + dayOf(biggest.day) + ", " + biggest.angler;
  if (!biggest.where.empty()) rest += ", " + biggest.where;
  return {{std::string(what) + " " + valueText(shown) + " " + std::string(unit) + ": "},
          {biggest.place.log, kLogNameColumns},
          {rest}};
}

// The title goes out as given, neither escaped nor cut, so it must be short and hold nothing taken
// from a record.
std::string heading(const std::string& title) { return "\n" + title + "\n"; }

// ---- the report's parts ---------------------------------------------------------

std::string readText(const SummaryRead& read) {
  std::string text = line("Catch summary of " + count(read.logs) + (read.logs == 1 ? " log, " : " logs, ") +
                          count(read.records) + (read.records == 1 ? " record" : " records"));
  // The first and last day mean something only when dated is set.
  text += line(read.dated ? "Days from " + dayText(read.first) + " to " + dayText(read.last) : "No day read", 2);
  text += line("Lengths in " + std::string(read.lengthSystem == UnitSystem::Metric ? "centimetres" : "inches") +
                   ", weights in " + (read.weightSystem == UnitSystem::Metric ? "kilograms" : "pounds") +
                   " (the system most values read carry)",
               2);
  text += heading("What was read");
  for (const SummaryLog* log : read.perLog) {
    std::string records = count(log->records) + (log->records == 1 ? " record" : " records");
    text += line({{log->name, kLogNameColumns}, {": " + records}}, 2);
    text += line("dates: " + dayOrderText(log->choices), 4);
    text += line("bare lengths: " + bareLengthText(log->choices), 4);
    text += line("bare weights: " + bareWeightText(log->choices), 4);
  }
  return text;
}

std::string speciesText(const std::vector<SpeciesRow>& species, const SummaryRead& read) {
  const std::string_view inches = lengthUnitName(read.lengthSystem), pounds = weightUnitName(read.weightSystem);
  std::vector<Column> columns = {{"SPECIES", false},
                                 {"ENTRIES", true},
                                 {"FISH", true},
                                 {"LONGEST", true},
                                 {"HEAVIEST", true},
                                 {"FIRST DAY", false},
                                 {"LAST DAY", false}};
  std::vector<Row> rows;
  for (const SpeciesRow& s : species) {
    Row row;
    // Converted once and used for both the cell and the note, so the two agree. When no fish was
    // found the result is not shown: the cell stays empty and there is no note.
    const double longest = lengthIn(read.lengthSystem, s.longest.value);
    const double heaviest = weightIn(read.weightSystem, s.heaviest.value);
    row.cells = {s.shown,
                 count(s.entries),
                 count(s.fish),
                 s.longest.found ? valueText(longest) : "",
                 s.heaviest.found ? valueText(heaviest) : "",
                 s.dated ? dayText(s.first) : "",
                 s.dated ? dayText(s.last) : ""};
    if (s.longest.found) row.notes.push_back(biggestNote("longest", s.longest, inches, longest));
    if (s.heaviest.found) row.notes.push_back(biggestNote("heaviest", s.heaviest, pounds, heaviest));
    rows.push_back(std::move(row));
  }
  return heading("By species, lengths in " + std::string(inches) + " and weights in " + std::string(pounds)) +
         tableText(columns, rows);
}

// The species columns are headed by numbers, explained in lines above the table. Number columns
// are never narrowed, so species names as heads could make the table too wide.
std::string yearText(const CatchSummary& summary) {
  std::vector<std::string> species = yearSpecies(summary);
  std::vector<YearRow> years = yearRows(summary);
  std::string text = heading("Entries by year and species");
  // Without any year there would be only a head, so the numbered species list and the table are
  // both left out.
  if (years.empty()) return text + line("No year read", 2);
  std::vector<Column> columns = {{"YEAR", false}};
  for (std::size_t s = 0; s < species.size(); ++s) {
    columns.push_back({std::to_string(s + 1), true});
    text += line(std::to_string(s + 1) + ": " + species[s], 2);
  }
  columns.push_back({"(other)", true});
  std::vector<Row> rows;
  for (const YearRow& year : years) {
    Row row;
    row.cells.push_back(std::to_string(year.year));
    // The entries must follow the order and number of yearSpecies, since the heads were made from
    // that list: the year, then columns 1 to n, then the rest.
    for (std::uint64_t entries : year.entries) row.cells.push_back(count(entries));
    row.cells.push_back(count(year.other));
    rows.push_back(std::move(row));
  }
  return text + tableText(columns, rows);
}

std::string monthText(const std::vector<MonthRow>& months) {
  std::vector<Row> rows;
  for (const MonthRow& month : months)
    rows.push_back({{std::string(monthName(month.month)), count(month.entries), count(month.fish)}, {}});
  return heading("Entries by month") + tableText({{"MONTH", false}, {"ENTRIES", true}, {"FISH", true}}, rows);
}

std::string lureText(const std::vector<LureRow>& lures) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < lures.size(); ++i) {
    // The species is named only on the first row of its run, so rows of one species must stand
    // together. For pike, pike, perch the cells are pike, blank, perch.
    bool first = i == 0 || lures[i - 1].species != lures[i].species;
    rows.push_back({{first ? lures[i].species : "", lures[i].lure, count(lures[i].entries)}, {}});
  }
  return heading("Lures of each species, the " + std::to_string(kSpeciesLures) + " with most entries") +
         tableText({{"SPECIES", false}, {"LURE", false}, {"ENTRIES", true}}, rows);
}

std::string anglerText(const std::vector<AnglerRow>& anglers) {
  std::vector<Row> rows;
  for (const AnglerRow& angler : anglers)
    rows.push_back({{angler.shown, count(angler.entries), count(angler.fish), count(angler.species)}, {}});
  return heading("By angler") +
         tableText({{"ANGLER", false}, {"ENTRIES", true}, {"FISH", true}, {"SPECIES", true}}, rows);
}

std::string notReadText(const std::vector<NotReadRow>& fields) {
  std::vector<Row> rows;
  for (const NotReadRow& field : fields)
    rows.push_back(
        {{std::string(fieldName(field.field)), count(field.read), count(field.empty), count(field.count)}, {}});
  std::string text = heading("Not read: texts no fact was read from") +
                     tableText({{"FIELD", false}, {"READ", true}, {"EMPTY", true}, {"NOT READ", true}}, rows);
  for (const NotReadRow& field : fields) {
    // A field without samples appears in the table of counts only.
    if (field.samples.empty()) continue;
    // Says "the first" only when samples were left out: 12 texts with 5 samples give ", the first
    // 5 not read:", while 3 with 3 give ", 3 not read:".
    text += line(std::string(fieldName(field.field)) + (field.count > field.samples.size() ? ", the first " : ", ") +
                     count(field.samples.size()) + " not read:",
                 2);
    std::vector<Row> samples;
    for (const NotReadText& sample : field.samples)
      samples.push_back({{sample.text, sample.place.log, count(sample.place.record)}, {}});
    text += tableText({{"TEXT", false}, {"LOG", false}, {"RECORD", true}}, samples, 4);
  }
  return text;
}

}  // namespace

int lastChangeYear(const ExportLog& log) {
  // The change time is in nanoseconds and localtime_r takes whole seconds.
  std::time_t seconds = static_cast<std::time_t>(log.judged.modifiedNs / 1000000000);
  std::tm local{};
  // Gives 0 for a time that cannot be expressed as a local date. Otherwise tm_year counts from
  // 1900, so 95 gives 1995.
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  return local.tm_year + 1900;
}

void summarizeLog(CatchSummary& summary, const ExportLog& log, RecordBlock& block) {
  LogObservation seen = startObservation(lastChangeYear(log));
  // The first reading only gathers evidence. The choices need the whole log, because a late record
  // may settle how an early one is read, so no fact is read until this pass has ended.
  forEachRecord(log, block, [&](const std::uint8_t* bytes) { observeRecord(seen, catchFieldsAt(bytes)); });
  LogChoices choices = decideLog(seen);
  startLog(summary, log.name, choices);
  // This log's own tally, filled record by record and handed to the summary by endLog. startLog
  // has to come before the first addRecord, and endLog after the last.
  LogTally tally;
  std::uint64_t number = 0;
  forEachRecord(log, block, [&](const std::uint8_t* bytes) {
    CatchFields fields = catchFieldsAt(bytes);
    RecordFacts facts = readRecordFacts(choices, fields);
    // The number is raised here, before addRecord uses it below, so records count from 1 and both
    // calls see the same number.
    tallyRecord(tally, facts, fields, ++number);
    // The place is trimmed while still in code page 437 and converted after that; the other facts
    // come from readRecordFacts.
    addRecord(summary, facts, cp437ToUtf8(withoutEndBlanks(whereCaughtAt(bytes))), number);
  });
  endLog(summary, tally);
}

std::string summaryText(const CatchSummary& summary) {
  // Taken once so that the opening part and the species table use the same unit systems.
  SummaryRead read = summaryRead(summary);
  return readText(read) + speciesText(speciesRows(summary), read) + yearText(summary) +
         monthText(monthRows(summary)) + lureText(lureRows(summary)) + anglerText(anglerRows(summary)) +
         notReadText(notRead(summary));
}

int summarizeLogs(const std::vector<std::string>& files, ReportOut& out) {
  ExportSources sources;
  // Both wordings are set before the search, as sources is what carries them into findExportLogs.
  sources.takenFrom = "summed up from";
  sources.toDo = "to sum up";
  findExportLogs(files, sources);
  // One buffer serves both readings of every log.
  RecordBlock block;
  CatchSummary summary;
  for (const auto& log : sources.logs) summarizeLog(summary, *log, block);
  // The whole text is made before any of it is put out, so a stop while a log is being read leaves
  // no half report.
  std::string text = summaryText(summary);
  stopIfSignalled();  // nothing is written after a stop
  put(out, text);
  return 0;
}

}  // namespace qf
