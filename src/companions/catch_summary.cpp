/*
 * Adds up catch records one at a time and turns the sums into ordered rows of plain values. Each
 * log is bracketed by startLog and endLog: the first sets the log name that addRecord stamps on
 * record places, the second stores the log with its tally. Species, anglers, years and months are
 * summed over all logs as records arrive, while the unit systems and the not-read counts come only
 * from logs that endLog has stored. The row functions leave the summary unchanged, and those that
 * list groups share one ordering, so their tables agree on which comes first.
 */
#include "companions/catch_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <tuple>

namespace qf {
namespace {

// Adds without wrapping round. The test subtracts from the limit instead of adding, so it cannot
// overflow itself: with a at the limit less 1 and b of 3, a is above the limit less 3 and the
// limit is returned.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A date may be read as a month of a year only, which has day 0; such a date must not become the
// first or last day.
bool wholeDay(const Reading<Day>& day) { return day.read() && day.value.day != 0; }

bool before(const Day& a, const Day& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// Widens first..last to take day in.
void spanDay(bool& dated, Day& first, Day& last, const Day& day) {
  // Until dated is set, first and last hold no real day, so the first day taken in becomes both
  // ends. The flag is therefore set only after both tests.
  if (!dated || before(day, first)) first = day;
  if (!dated || before(last, day)) last = day;
  dated = true;
}

// Counts one record into a group the caller has already picked by the folded key; here only the
// shown text tells spellings apart.
void countIn(GroupTotal& group, const GroupText& text, std::uint64_t fish) {
  auto at = std::find_if(group.spellings.begin(), group.spellings.end(),
                         [&](const auto& spelling) { return spelling.first == text.shown; });
  if (at == group.spellings.end()) {
    // The size is taken before the new element is added, so the first spelling is numbered 1, the
    // next 2.
    group.spellings.push_back({text.shown, Spelling{0, group.spellings.size() + 1}});
    // Growing the vector may move its elements, which makes the earlier iterator useless; it is
    // taken again.
    at = group.spellings.end() - 1;
  }
  ++at->second.records;
  ++group.entries;
  group.fish = plus(group.fish, fish);
}

// Needs a group with at least one spelling, which countIn leaves behind. With "Bass" and "BASS" at
// 3 records each, the lower seen number wins. The reference points into the group and lasts only
// as long as that spelling does.
const std::string& shownOf(const GroupTotal& group) {
  auto most = group.spellings.begin();
  for (auto at = group.spellings.begin(); at != group.spellings.end(); ++at)
    if (at->second.records > most->second.records ||
        (at->second.records == most->second.records && at->second.seen < most->second.seen))
      most = at;
  return most->first;
}

void takeIfBigger(Biggest& biggest, double value, const RecordFacts& facts, std::string_view where,
                  const CatchSummary& summary, std::uint64_t record) {
  // An equal value does not replace the holder, so the earliest record keeps the place. The found
  // test lets the first value in whatever it is, even 0.
  if (biggest.found && value <= biggest.value) return;
  biggest.found = true;
  biggest.value = value;
  biggest.day = facts.day;
  biggest.angler = facts.angler.value.shown;
  biggest.where = std::string(where);
  biggest.place = {summary.logName, record};
}

// Groups by most entries, ties by their folded text.
template <typename Groups>
std::vector<const typename Groups::value_type*> byEntries(
    const Groups& groups, const GroupTotal& (*groupOf)(const typename Groups::mapped_type&),
    std::size_t first = std::numeric_limits<std::size_t>::max()) {
  // Pointers to the map's own entries are sorted, not copies of the groups, so the result is good
  // only while the map keeps those entries.
  std::vector<const typename Groups::value_type*> order;
  order.reserve(groups.size());
  for (const auto& entry : groups) order.push_back(&entry);
  // Most entries first; of as many, by the folded text. Only the first are
  // put in order; the rest follow in no order.
  auto before = [&](const auto* a, const auto* b) {
    std::uint64_t left = groupOf(a->second).entries, right = groupOf(b->second).entries;
    // Keys are unique within a map, so no two entries compare equal. That makes the order the same
    // on every run even for the anglers, whose unordered map has no order of its own.
    return left != right ? left > right : a->first < b->first;
  };
  // The smaller of the two sizes keeps middle inside the vector when there are fewer groups than
  // asked for; the default asks for them all.
  auto middle = order.begin() + static_cast<std::ptrdiff_t>(std::min(first, order.size()));
  std::partial_sort(order.begin(), middle, order.end(), before);
  return order;
}

// These three tell byEntries where the group lies in each kind of map value; for lures the value
// is the group already.
const GroupTotal& speciesGroup(const SpeciesTotal& total) { return total.group; }
const GroupTotal& anglerGroup(const AnglerTotal& total) { return total.group; }
const GroupTotal& itself(const GroupTotal& total) { return total; }

std::string_view lengthUnitWord(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::Inch: return "inches";
    case LengthUnit::Foot: return "feet";
    case LengthUnit::Centimetre: return "centimetres";
    case LengthUnit::Millimetre: return "millimetres";
  }
  return "";
}

std::string_view weightUnitWord(WeightUnit unit) {
  switch (unit) {
    case WeightUnit::Pound: return "pounds";
    case WeightUnit::Ounce: return "ounces";
    case WeightUnit::Kilogram: return "kilograms";
    case WeightUnit::Gram: return "grams";
  }
  return "";
}

// A tie leaves the unit out of the text, since no unit was settled on for bare values.
std::string bareText(std::string_view unit, UnitBasis basis) {
  switch (basis) {
    case UnitBasis::Values: return std::string(unit) + ", as most of its values with a unit";
    case UnitBasis::Default: return std::string(unit) + ", as no value carries a unit";
    case UnitBasis::Tied: return "not read, as two units are carried equally often";
  }
  return "";
}

}  // namespace

void startLog(CatchSummary& summary, std::string name, const LogChoices& choices) {
  summary.logName = std::move(name);
  summary.choices = choices;
  // Only the count of the current log starts again; the records total runs on over all logs.
  summary.logRecords = 0;
}

void addRecord(CatchSummary& summary, const RecordFacts& facts, std::string_view whereCaught,
               std::uint64_t recordNumber) {
  ++summary.logRecords;
  ++summary.records;
  // A record whose fish count was not read still counts as an entry but adds no fish: counts of 2,
  // not read and 5 give 3 entries and 7 fish.
  const std::uint64_t fish = facts.fish.read() ? facts.fish.value : 0;
  SpeciesTotal& species = summary.species[facts.species.value.key];
  countIn(species.group, facts.species.value, fish);
  countIn(species.lures[facts.lure.value.key], facts.lure.value, fish);
  AnglerTotal& angler = summary.anglers[facts.angler.value.key];
  countIn(angler.group, facts.angler.value, fish);
  // Keeps each species once per angler, because anglerRows takes the size of this list as the
  // number of species.
  if (std::find(angler.species.begin(), angler.species.end(), facts.species.value.key) == angler.species.end())
    angler.species.push_back(facts.species.value.key);
  if (facts.length.read())
    takeIfBigger(species.longest, facts.length.value.inches, facts, whereCaught, summary, recordNumber);
  if (facts.weight.read())
    takeIfBigger(species.heaviest, facts.weight.value.pounds, facts, whereCaught, summary, recordNumber);
  // A date with only year and month counts here, though it is kept out of the first and last day
  // below.
  if (facts.day.read()) {
    const Day& day = facts.day.value;
    ++summary.years[day.year][facts.species.value.key];
    // January is index 0. This relies on a read date having a month from 1 to 12; a month of 0
    // would become a huge index.
    MonthTotal& month = summary.months[static_cast<std::size_t>(day.month - 1)];
    ++month.entries;
    month.fish = plus(month.fish, fish);
  }
  if (wholeDay(facts.day)) {
    spanDay(summary.dated, summary.first, summary.last, facts.day.value);
    spanDay(species.dated, species.first, species.last, facts.day.value);
  }
}

void endLog(CatchSummary& summary, const LogTally& tally) {
  // Copies the name, choices and count of the current log, so it has to come before the next
  // startLog overwrites them.
  summary.logs.push_back({summary.logName, summary.choices, tally, summary.logRecords});
}

SummaryRead summaryRead(const CatchSummary& summary) {
  SummaryRead read;
  read.logs = summary.logs.size();
  read.records = summary.records;
  read.dated = summary.dated;
  read.first = summary.first;
  read.last = summary.last;
  // Index 0 is imperial, 1 metric. The values of all logs are summed before the choice, so a log
  // with many values weighs more than one with few.
  std::uint64_t lengths[2] = {0, 0}, weights[2] = {0, 0};
  for (const SummaryLog& log : summary.logs) {
    lengths[0] += log.tally.imperialLengths;
    lengths[1] += log.tally.metricLengths;
    weights[0] += log.tally.imperialWeights;
    weights[1] += log.tally.metricWeights;
    // These point into summary.logs, and a later endLog may move its elements; take a new
    // SummaryRead after adding a log.
    read.perLog.push_back(&log);
  }
  read.lengthSystem = preferredSystem(lengths[0], lengths[1]);
  read.weightSystem = preferredSystem(weights[0], weights[1]);
  return read;
}

std::vector<SpeciesRow> speciesRows(const CatchSummary& summary) {
  std::vector<SpeciesRow> rows;
  for (const auto* entry : byEntries(summary.species, speciesGroup)) {
    const SpeciesTotal& total = entry->second;
    rows.push_back({shownOf(total.group), total.group.entries, total.group.fish, total.longest, total.heaviest,
                    total.dated, total.first, total.last});
  }
  return rows;
}

// The species the year table has columns for, in their order: only they
// are put in order.
static std::vector<const std::map<std::string, SpeciesTotal>::value_type*> yearColumns(const CatchSummary& summary) {
  // Only the leading entries come back sorted, so the unsorted rest must be cut off: 12 species
  // leave 8, while 5 stay 5.
  auto order = byEntries(summary.species, speciesGroup, kYearSpecies);
  order.resize(std::min(order.size(), kYearSpecies));
  return order;
}

std::vector<std::string> yearSpecies(const CatchSummary& summary) {
  std::vector<std::string> shown;
  for (const auto* entry : yearColumns(summary)) shown.push_back(shownOf(entry->second.group));
  return shown;
}

std::vector<YearRow> yearRows(const CatchSummary& summary) {
  std::vector<std::string> keys;  // folded, of the columns
  // Taken from the same list as yearSpecies, so column i here is the species named at i there.
  for (const auto* entry : yearColumns(summary)) keys.push_back(entry->first);
  std::vector<YearRow> rows;
  for (const auto& [year, counts] : summary.years) {
    // Every row gets the full width, and a species not caught that year keeps its 0. Years come in
    // ascending order from the map, and a year without entries has no row.
    YearRow row{year, std::vector<std::uint64_t>(keys.size(), 0), 0};
    for (const auto& [key, entries] : counts) {
      auto column = std::find(keys.begin(), keys.end(), key);
      if (column == keys.end())
        row.other += entries;
      else
        row.entries[static_cast<std::size_t>(column - keys.begin())] = entries;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MonthRow> monthRows(const CatchSummary& summary) {
  std::vector<MonthRow> rows;
  // Gives twelve rows whatever was read, with zeros for months without entries.
  for (int month = 1; month <= 12; ++month) {
    const MonthTotal& total = summary.months[static_cast<std::size_t>(month - 1)];
    rows.push_back({month, total.entries, total.fish});
  }
  return rows;
}

std::vector<LureRow> lureRows(const CatchSummary& summary) {
  std::vector<LureRow> rows;
  for (const auto* entry : byEntries(summary.species, speciesGroup)) {
    const std::string& species = shownOf(entry->second.group);
    std::size_t taken = 0;
    for (const auto* lure : byEntries(entry->second.lures, itself)) {
      // The test sees the count before this lure: 0, 1 and 2 pass, and the fourth lure ends the
      // loop.
      if (taken++ == kSpeciesLures) break;
      rows.push_back({species, shownOf(lure->second), lure->second.entries});
    }
  }
  return rows;
}

std::vector<AnglerRow> anglerRows(const CatchSummary& summary) {
  std::vector<AnglerRow> rows;
  AnglerRow other{"(other)", 0, 0, 0};
  // A set, because anglers share species: one with bass and pike and another with pike make 2, not
  // 3.
  std::set<std::string_view> otherSpecies;  // into the anglers' own, which outlive it
  // The anglers after the first kAnglersShown come in no order, which does no harm as they are
  // only summed.
  for (const auto* entry : byEntries(summary.anglers, anglerGroup, kAnglersShown)) {
    const AnglerTotal& total = entry->second;
    if (rows.size() < kAnglersShown) {
      rows.push_back({shownOf(total.group), total.group.entries, total.group.fish, total.species.size()});
      continue;
    }
    other.entries = plus(other.entries, total.group.entries);
    other.fish = plus(other.fish, total.group.fish);
    for (const std::string& species : total.species) otherSpecies.insert(std::string_view(species));
  }
  other.species = otherSpecies.size();
  // Each angler has at least one entry, so no entries here means that everyone already has a row.
  if (other.entries > 0) rows.push_back(other);
  return rows;
}

std::vector<NotReadRow> notRead(const CatchSummary& summary) {
  std::vector<NotReadRow> rows;
  for (FactField field : {FactField::Day, FactField::Length, FactField::Weight, FactField::Fish}) {
    NotReadRow row{field, 0, 0, 0, {}};
    for (const SummaryLog& log : summary.logs) {
      const FieldTally& tally = log.tally.of(field);
      row.read += tally.read;
      row.empty += tally.empty;
      row.count += tally.notRead;
      for (const NotReadSample& sample : tally.samples) {
        // Leaves only the loop over samples; the counts of the remaining logs are still added. The
        // limit holds for the field over all logs together.
        if (row.samples.size() == kNotReadSamples) break;
        row.samples.push_back({sample.text, {log.name, sample.record}});
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view fieldName(FactField field) {
  switch (field) {
    case FactField::Day: return "DATE";
    case FactField::Length: return "LENGTH";
    case FactField::Weight: return "WEIGHT";
    case FactField::Fish: return "NUMBER CAUGHT";
    case FactField::Species: return "SPECIES";
    case FactField::Angler: return "CAUGHT BY";
    case FactField::Lure: return "LURE TYPE";
  }
  return "";
}

std::string dayText(const Day& day) {
  char text[32];
  if (day.day == 0)
    std::snprintf(text, sizeof text, "%04d-%02d", day.year, day.month);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

// Sums and records are kept in inches and pounds, and conversion happens only for display: 10
// inches give 25.4 cm.
double lengthIn(UnitSystem system, double inches) { return system == UnitSystem::Metric ? inches * 2.54 : inches; }
std::string_view lengthUnitName(UnitSystem system) { return system == UnitSystem::Metric ? "cm" : "in"; }
double weightIn(UnitSystem system, double pounds) {
  return system == UnitSystem::Metric ? pounds * 0.45359237 : pounds;
}
std::string_view weightUnitName(UnitSystem system) { return system == UnitSystem::Metric ? "kg" : "lb"; }

std::string valueText(double value) {
  char text[64];
  // Halves away from zero, as a spreadsheet rounds: 3.125 is 3.13.
  std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  // The decimal point stops the loop above, so 100.00 becomes "100." and then "100", never "1".
  if (shown.back() == '.') shown.pop_back();
  // A small negative value such as -0.001 rounds to minus zero, which would otherwise be shown
  // with its sign.
  return shown == "-0" ? "0" : shown;
}

std::string dayOrderText(const LogChoices& choices) {
  std::string order = choices.dayOrder == DayOrder::DayFirst ? "day first" : "month first";
  switch (choices.dayOrderBasis) {
    case OrderBasis::Dates: return order + ", decided by its dates";
    case OrderBasis::Assumed: return order + ", assumed";
    case OrderBasis::DatesDisagree: return order + ", assumed: its dates disagree";
  }
  return order;
}

std::string bareLengthText(const LogChoices& choices) {
  return bareText(lengthUnitWord(choices.bareLength), choices.bareLengthBasis);
}

std::string bareWeightText(const LogChoices& choices) {
  return bareText(weightUnitWord(choices.bareWeight), choices.bareWeightBasis);
}

}  // namespace qf
