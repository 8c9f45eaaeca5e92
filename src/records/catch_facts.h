// Catch facts: what the free text of a catch record's fields says, read
// only where it is unambiguous.
//
// A record's DATE gives a day, its LENGTH a length, its WEIGHT a weight,
// its NUMBER CAUGHT THIS TRIP a count of fish, and its SPECIES, CAUGHT BY
// and LURE TYPE a text to group by. Each field is empty, read, or not read:
// a text these readers do not take in whole gives no fact, and is counted
// and kept as a sample, never guessed at.
//
// Some of it depends on the whole log: whether 5/6/1991 is May 6 or June 5
// (its dates may decide the order), and what unit a bare 18 is in (the unit
// most of the log's values of that field carry). So a log is read in two
// passes over its records, with memory that does not grow with them:
//
//   LogObservation seen = startObservation(lastChangeYear);
//   for each record: observeRecord(seen, catchFieldsOf(record));
//   LogChoices choices = decideLog(seen);
//   LogTally tally;
//   for each record k: facts = readRecordFacts(choices, fields);
//                      tallyRecord(tally, facts, fields, k);
//
// Field bytes are code page 437; every text handed out is UTF-8.
// Nothing here does any input or output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/catch_record.h"

namespace qf {

// The fields facts are read from, as their code page 437 bytes (the
// characters their length bytes count).
struct CatchFields {
  std::string_view date = {};
  std::string_view caughtBy = {};
  std::string_view species = {};
  std::string_view length = {};
  std::string_view weight = {};
  std::string_view numberCaught = {};
  std::string_view lureType = {};
};

// Views into the record, which must outlive them.
CatchFields catchFieldsOf(const OldCatchRecord& record);
CatchFields catchFieldsOf(const NewCatchRecord& record);
// The same of a record's bytes, old layout or new: these fields, and WHERE
// CAUGHT, lie at the same places in both.
CatchFields catchFieldsAt(const std::uint8_t* record);
std::string_view whereCaughtAt(const std::uint8_t* record);
// A field's code page 437 bytes without the blanks (spaces, no-break
// spaces) at either end, as every reader here takes them.
std::string_view withoutEndBlanks(std::string_view field);

enum class FieldState : std::uint8_t { Empty, Read, NotRead };

// A field's fact: value means something only when state is Read.
template <typename T>
struct Reading {
  FieldState state = FieldState::Empty;
  T value{};

  bool read() const { return state == FieldState::Read; }
};

// ---- what the log decides ---------------------------------------------------

enum class DayOrder : std::uint8_t { MonthFirst, DayFirst };

enum class OrderBasis : std::uint8_t {
  Dates,          // some dates fit only this order, none only the other
  Assumed,        // no date fits only one order: month first
  DatesDisagree,  // some fit only month first, some only day first: month first
};

enum class LengthUnit : std::uint8_t { Inch, Foot, Centimetre, Millimetre };
enum class WeightUnit : std::uint8_t { Pound, Ounce, Kilogram, Gram };
constexpr std::size_t kLengthUnits = 4;
constexpr std::size_t kWeightUnits = 4;

enum class UnitSystem : std::uint8_t { Imperial, Metric };
UnitSystem systemOf(LengthUnit unit);
UnitSystem systemOf(WeightUnit unit);

enum class UnitBasis : std::uint8_t {
  Values,   // the unit more of the log's values with a unit carry than any other
  Default,  // no value carries a unit: inches, pounds
  Tied,     // two or more units are carried equally often: bare numbers are not read
};

// What the first pass decides for a log.
struct LogChoices {
  int lastChangeYear = 0;
  DayOrder dayOrder = DayOrder::MonthFirst;
  OrderBasis dayOrderBasis = OrderBasis::Assumed;
  LengthUnit bareLength = LengthUnit::Inch;
  UnitBasis bareLengthBasis = UnitBasis::Default;
  WeightUnit bareWeight = WeightUnit::Pound;
  UnitBasis bareWeightBasis = UnitBasis::Default;
};

// What the first pass has seen of a log so far.
// A date votes for an order when it is a calendar day read that way and not
// read the other way (6/25/1991 for month first, 25/6/1991 for day first);
// 5/6/1991 and 13/13/1991 say nothing.
struct LogObservation {
  int lastChangeYear = 0;
  std::uint64_t monthFirstOnly = 0;  // dates that are a calendar day month first only
  std::uint64_t dayFirstOnly = 0;    // ... day first only
  std::array<std::uint64_t, kLengthUnits> lengthUnits{};  // readable lengths with each unit
  std::array<std::uint64_t, kWeightUnits> weightUnits{};
  std::uint64_t bareLengths = 0;  // readable lengths that are a number alone
  std::uint64_t bareWeights = 0;
};

// lastChangeYear: the year the log's file was last changed. No date is
// after it; a two-digit year is the latest year with those digits that is
// not after it.
LogObservation startObservation(int lastChangeYear);
void observeRecord(LogObservation& seen, const CatchFields& fields);
LogChoices decideLog(const LogObservation& seen);

// The lengths and weights the second pass will read, by the system of
// their unit, as the first pass has seen them: what the log's LogTally
// counts at its end, known before it.
struct SystemCounts {
  std::uint64_t imperialLengths = 0;
  std::uint64_t metricLengths = 0;
  std::uint64_t imperialWeights = 0;
  std::uint64_t metricWeights = 0;
};
SystemCounts systemsSeen(const LogObservation& seen, const LogChoices& choices);

// ---- one record's facts -----------------------------------------------------

// "January".."December" for 1..12, as the dates' readers know the months
// and the tables show them; empty for any other number.
std::string_view monthName(int month);

// A calendar day, or a month of a year when day is 0.
struct Day {
  int year = 0;
  int month = 0;
  int day = 0;

  friend bool operator==(const Day&, const Day&) = default;
};

// A length in inches, and the unit its text gave (or a bare number took).
struct Length {
  double inches = 0;
  LengthUnit unit = LengthUnit::Inch;
  bool bare = false;  // a number alone, in the log's unit for bare lengths
};

// A weight in pounds, and the unit its text gave (or a bare number took).
struct Weight {
  double pounds = 0;
  WeightUnit unit = WeightUnit::Pound;
  bool bare = false;
};

// A text to group records by: key is the text with case folded, runs of
// spaces made one and no spaces at either end; shown is the text with its
// spaces made so but its case kept. An empty field has key "" and shows
// "(none)".
struct GroupText {
  std::string key;
  std::string shown;
};

struct RecordFacts {
  Reading<Day> day;
  Reading<Length> length;
  Reading<Weight> weight;
  Reading<std::uint64_t> fish;
  Reading<GroupText> species;  // never NotRead
  Reading<GroupText> angler;
  Reading<GroupText> lure;
};

RecordFacts readRecordFacts(const LogChoices& choices, const CatchFields& fields);

// Each field's reader, for the field's code page 437 bytes. Spaces at
// either end count for nothing; a field of spaces alone is empty.
//
// A day: M/D/Y, M-D-Y or M.D.Y (D/M/Y and so on in a log read day first),
// Y of 2 or 4 digits; Y-M-D, Y of 4; a month's English name or its first
// three letters, in any case, with a day (11th too) and a year: May 11,
// 1991, 11 May 1991, 11-May-91; a month and a year alone: May 1991, 5/1991.
// Not read: a day and month with no year, a year before 1900 or after the
// log's last change, no calendar day, anything else.
Reading<Day> readDay(std::string_view date, const LogChoices& choices);
// A length: a number (18, 18.5, 18,5 with one or two digits after the
// comma), a fraction after it or alone (18 1/2, 18-1/2, 18½, ¼: halves to
// sixty-fourths, no thirds), then in, inch, inches, ", cm, mm, ft or ' (a
// point after it or none), feet followed by inches or none (1 ft 6 in,
// 1'6"); a number alone in the log's unit for bare lengths. Not read: a
// range (18-20 in), 1,250, anything else.
Reading<Length> readLength(std::string_view length, const LogChoices& choices);
// A weight: a number as for a length, then lb, lbs, #, pound, pounds, oz,
// kg or g, pounds followed by ounces or none (3 lb 2 oz, 3#2); the anglers'
// pounds-ounces 3-2 (ounces below 16); a number alone in the log's unit for
// bare weights.
Reading<Weight> readWeight(std::string_view weight, const LogChoices& choices);
// Digits alone, at most 18 of them.
Reading<std::uint64_t> readFish(std::string_view numberCaught);
Reading<GroupText> readGroupText(std::string_view text);

// The case folding the grouping keys are made with, UTF-8 to UTF-8: the
// Unicode simple case folding (services/case_folding.h).
std::string foldForGrouping(std::string_view utf8);

// ---- what a log's facts add up to ---------------------------------------------

enum class FactField : std::uint8_t { Day, Length, Weight, Fish, Species, Angler, Lure };
constexpr std::size_t kFactFields = 7;

struct NotReadSample {
  std::uint64_t record = 0;  // as the caller numbers records
  std::string text;          // the field's text in UTF-8, spaces at either end left out
};

constexpr std::size_t kNotReadSamples = 10;

struct FieldTally {
  std::uint64_t empty = 0;
  std::uint64_t read = 0;
  std::uint64_t notRead = 0;
  std::vector<NotReadSample> samples;  // the first kNotReadSamples not read
};

struct LogTally {
  std::array<FieldTally, kFactFields> fields;
  // Lengths and weights read, by the system of their unit.
  std::uint64_t imperialLengths = 0;
  std::uint64_t metricLengths = 0;
  std::uint64_t imperialWeights = 0;
  std::uint64_t metricWeights = 0;

  const FieldTally& of(FactField field) const { return fields[static_cast<std::size_t>(field)]; }
};

void tallyRecord(LogTally& tally, const RecordFacts& facts, const CatchFields& fields,
                 std::uint64_t recordNumber);

// The system to show values of one kind in: the one more of them carry,
// imperial on a tie.
UnitSystem preferredSystem(std::uint64_t imperial, std::uint64_t metric);

// Both passes over records held in memory, numbered from 1.
struct LogFacts {
  LogChoices choices;
  LogTally tally;
  std::vector<RecordFacts> records;
};
LogFacts readLogFacts(std::span<const CatchFields> records, int lastChangeYear);

}  // namespace qf
