// The catch summary: what the catch facts of one or more logs add up to,
// the tables both the workbook's "Summary" sheet and --summary show.
//
// The records of each log are added after its first pass has decided its
// choices (records/catch_facts.h):
//
//   CatchSummary summary;
//   for each log: startLog(summary, name, choices);
//                 for each record k: facts = readRecordFacts(choices, fields);
//                                    tallyRecord(tally, facts, fields, k);
//                                    addRecord(summary, facts, whereCaught, k);
//                 endLog(summary, tally);
//
// Memory grows with the groups only (a row for each species, year, lure
// and angler, and each spelling of them), never with the records. Nothing
// here does any input or output; every text is UTF-8.
//
// The results are plain rows in the order they are shown:
//   - summaryRead: logs, records, first and last day, the unit systems, and
//     for each log its choices and its tally;
//   - speciesRows: by species, most entries first, ties by name;
//   - yearRows: each year read, the entries of the kYearSpecies species
//     with most entries and of the rest as "(other)";
//   - monthRows: January to December;
//   - lureRows: the kSpeciesLures lures with most entries of each species;
//   - anglerRows: by angler, most entries first, ties by name: the
//     kAnglersShown with most entries, then the rest as one "(other)" row
//     (its species those any of them caught);
//   - notRead: for each field, how many texts were read, how many fields
//     were empty, how many texts were not read, and the first
//     kNotReadSamples of them with their log and record.
// A group is shown in the spelling most of its records have (of spellings
// as frequent, the one seen first). Groups with as many entries are ordered
// by their folded text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "records/catch_facts.h"

namespace qf {

// What was decided and counted for one log.
struct SummaryLog {
  std::string name;
  LogChoices choices;
  LogTally tally;
  std::uint64_t records = 0;
};

// A record's place: its log (by name) and its number in that log.
struct RecordPlace {
  std::string log;
  std::uint64_t record = 0;
};

// The longest or heaviest fish of a species: value in inches or pounds.
// The first record of the largest value holds it.
struct Biggest {
  bool found = false;
  double value = 0;
  Reading<Day> day;     // of the record: not read, empty or a day
  std::string angler;   // the record's CAUGHT BY, "(none)" when empty
  std::string where;    // its WHERE CAUGHT, as given to addRecord
  RecordPlace place;
};

// A group of records by one folded text: its spellings counted.
struct Spelling {
  std::uint64_t records = 0;
  std::uint64_t seen = 0;  // the group's how-manieth spelling it was
};
// Sums of fish stop at the largest std::uint64_t, which then means "that
// many or more".
struct GroupTotal {
  // Each shown text and its count, in the order first seen: few a group.
  std::vector<std::pair<std::string, Spelling>> spellings;
  std::uint64_t entries = 0;
  std::uint64_t fish = 0;
};

struct SpeciesTotal {
  GroupTotal group;
  Biggest longest, heaviest;
  bool dated = false;  // a record with a whole calendar day
  Day first, last;
  std::map<std::string, GroupTotal> lures;  // by folded lure
};

struct AnglerTotal {
  GroupTotal group;
  std::vector<std::string> species;  // the folded species it caught, each once
};

struct MonthTotal {
  std::uint64_t entries = 0;
  std::uint64_t fish = 0;
};

constexpr std::size_t kYearSpecies = 8;
constexpr std::size_t kSpeciesLures = 3;
constexpr std::size_t kAnglersShown = 100;

// The accumulator.
struct CatchSummary {
  std::vector<SummaryLog> logs;
  std::uint64_t records = 0;
  bool dated = false;
  Day first, last;
  std::map<std::string, SpeciesTotal> species;  // by folded species
  std::unordered_map<std::string, AnglerTotal> anglers;  // by folded angler
  std::map<int, std::map<std::string, std::uint64_t>> years;  // year -> folded species -> entries
  std::array<MonthTotal, 12> months{};
  // Of the log being added.
  std::string logName;
  LogChoices choices;
  std::uint64_t logRecords = 0;
};

void startLog(CatchSummary& summary, std::string name, const LogChoices& choices);
// whereCaught: the record's WHERE CAUGHT as UTF-8, blanks at either end
// left out.
void addRecord(CatchSummary& summary, const RecordFacts& facts, std::string_view whereCaught,
               std::uint64_t recordNumber);
// tally: the log's, of the records added since startLog.
void endLog(CatchSummary& summary, const LogTally& tally);

// ---- results ----------------------------------------------------------------

struct SummaryRead {
  std::uint64_t logs = 0;
  std::uint64_t records = 0;
  bool dated = false;  // first and last mean something
  Day first, last;     // whole calendar days only
  UnitSystem lengthSystem = UnitSystem::Imperial;  // preferredSystem over every log
  UnitSystem weightSystem = UnitSystem::Imperial;
  std::vector<const SummaryLog*> perLog;  // into the summary, which must outlive them
};
SummaryRead summaryRead(const CatchSummary& summary);

struct SpeciesRow {
  std::string shown;
  std::uint64_t entries = 0;
  std::uint64_t fish = 0;
  Biggest longest, heaviest;
  bool dated = false;
  Day first, last;
};
std::vector<SpeciesRow> speciesRows(const CatchSummary& summary);

struct YearRow {
  int year = 0;
  // Entries of each of the species yearSpecies names, in its order, then
  // of every other species.
  std::vector<std::uint64_t> entries;
  std::uint64_t other = 0;
};
// The species the year table has columns for: the first kYearSpecies of
// speciesRows, by their shown names.
std::vector<std::string> yearSpecies(const CatchSummary& summary);
std::vector<YearRow> yearRows(const CatchSummary& summary);

struct MonthRow {
  int month = 0;  // 1..12
  std::uint64_t entries = 0;
  std::uint64_t fish = 0;
};
std::vector<MonthRow> monthRows(const CatchSummary& summary);

struct LureRow {
  std::string species;  // shown
  std::string lure;     // shown
  std::uint64_t entries = 0;
};
// For each species in speciesRows' order, its lures with most entries,
// ties by name.
std::vector<LureRow> lureRows(const CatchSummary& summary);

struct AnglerRow {
  std::string shown;
  std::uint64_t entries = 0;
  std::uint64_t fish = 0;
  std::uint64_t species = 0;
};
std::vector<AnglerRow> anglerRows(const CatchSummary& summary);

struct NotReadText {
  std::string text;
  RecordPlace place;
};
struct NotReadRow {
  FactField field = FactField::Day;
  std::uint64_t read = 0, empty = 0;  // texts read, fields empty
  std::uint64_t count = 0;            // texts not read
  std::vector<NotReadText> samples;  // the first kNotReadSamples, in the logs' order
};
// Every field that can be not read: DAY, LENGTH, WEIGHT, FISH.
std::vector<NotReadRow> notRead(const CatchSummary& summary);

// ---- words and numbers as shown ----------------------------------------------

// The field's name as the tables give it: "DATE", "LENGTH", "WEIGHT",
// "NUMBER CAUGHT".
std::string_view fieldName(FactField field);
// A day as yyyy-mm-dd, a month of a year as yyyy-mm.
std::string dayText(const Day& day);
// A length in the system's unit: inches, or centimetres; "in" or "cm".
double lengthIn(UnitSystem system, double inches);
std::string_view lengthUnitName(UnitSystem system);
// A weight in the system's unit: pounds, or kilograms; "lb" or "kg".
double weightIn(UnitSystem system, double pounds);
std::string_view weightUnitName(UnitSystem system);
// A value with at most two decimals, no zeros after the last one: 18.5,
// 3.13, 46.
std::string valueText(double value);
// How a log's day order came about, and its bare units': "month first,
// decided by its dates", "day first, assumed" ("assumed: its dates
// disagree" when some fit only one order and some only the other);
// "inches, as most of its values with a unit", "pounds, as no value
// carries a unit", "not read, as two units are carried equally often".
std::string dayOrderText(const LogChoices& choices);
std::string bareLengthText(const LogChoices& choices);
std::string bareWeightText(const LogChoices& choices);

}  // namespace qf
