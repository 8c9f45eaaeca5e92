/*
 * Checks how the texts of a catch log become typed facts. A reader for one field gives a Reading
 * whose state is Empty, Read or NotRead; the readers of days, lengths and weights also need a
 * LogChoices, because a text such as "5/6/1991" or "18" means different things in different logs.
 * Those choices come from the log itself: a first pass observes the records, decideLog settles the
 * day order and the units of bare numbers, and the records are then read under that decision and
 * tallied. The tests follow the same path, from single texts with fixed choices, through small
 * logs that force a decision, to random texts and the record layouts.
 */
#include "records/catch_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qf {
namespace {

// The choices of a log last changed in 1993 whose dates and units decide
// nothing.
LogChoices plainLog() {
  LogChoices choices;
  // The year caps what is read and settles two-digit years: with 1993, "93" gives 1993 and "00"
  // gives 1900, while "94" is not read, since 1994 is too late and 1894 lies before 1900. The
  // other choices keep their defaults, on which the tables below rely: month first, bare lengths
  // in inches, bare weights in pounds.
  choices.lastChangeYear = 1993;
  return choices;
}

// ---- one field at a time ---------------------------------------------------------

// A text and the fact it gives; none: not read.
template <typename T>
struct Row {
  std::string text;
  std::optional<T> fact;
};

void expectSame(const Day& got, const Day& want) { EXPECT_EQ(got, want); }
// Inches come out of divisions such as 46 / 2.54, so they are compared within a tolerance; the
// unit and the bare flag must match exactly. The unit is the one the text was written in, although
// the value is held in inches.
void expectSame(const Length& got, const Length& want) {
  EXPECT_NEAR(got.inches, want.inches, 1e-9);
  EXPECT_EQ(got.unit, want.unit);
  EXPECT_EQ(got.bare, want.bare);
}
// Works as for lengths, with pounds as the common measure: "12 oz" must give 0.75 pounds and still
// carry the unit Ounce.
void expectSame(const Weight& got, const Weight& want) {
  EXPECT_NEAR(got.pounds, want.pounds, 1e-9);
  EXPECT_EQ(got.unit, want.unit);
  EXPECT_EQ(got.bare, want.bare);
}

// Runs one reader over a table. A row without a fact demands NotRead, so a reader that answered
// Empty for such a text would fail too. T cannot be deduced from a bare braced table, so callers
// either name it, as in expectReadings<Length>, or pass through a function with a concrete row
// type, as expectDays does.
template <typename T, typename Reader>
void expectReadings(const std::vector<Row<T>>& rows, Reader read) {
  for (const Row<T>& row : rows) {
    SCOPED_TRACE("text \"" + row.text + "\"");
    Reading<T> got = read(row.text);
    if (row.fact) {
      // A failed ASSERT returns from this function, so the later rows of the table go unchecked,
      // while the calling test carries on.
      ASSERT_EQ(got.state, FieldState::Read);
      expectSame(got.value, *row.fact);
    } else {
      EXPECT_EQ(got.state, FieldState::NotRead);
    }
  }
}

void expectDays(const std::vector<Row<Day>>& rows, const LogChoices& choices) {
  expectReadings(rows, [&](const std::string& text) { return readDay(text, choices); });
}

// A day of 0 stands for a date that names just a month and year, as "May 1991" does; a written 0,
// as in "May 0, 1991", is refused. An ordinal ending has to suit its number: "1st", "22nd" and
// "13TH" are read, "1th" and "12st" are not. Both separators of a numeric date must be the same,
// so "5/11-1991" fails.
TEST(CatchFacts, DaysMonthFirst) {
  expectDays(
      {
          {"5/11/1991", Day{1991, 5, 11}},
          {"05-11-1991", Day{1991, 5, 11}},
          {"5.11.91", Day{1991, 5, 11}},
          {"  12/31/1992 ", Day{1992, 12, 31}},
          {"1991-05-11", Day{1991, 5, 11}},
          {"1991-5-1", Day{1991, 5, 1}},
          {"May 11, 1991", Day{1991, 5, 11}},
          {"may 11 1991", Day{1991, 5, 11}},
          {"11 May 1991", Day{1991, 5, 11}},
          {"11-May-91", Day{1991, 5, 11}},
          {"SEPTEMBER 3, 1990", Day{1990, 9, 3}},
          {"Sep 3, 90", Day{1990, 9, 3}},
          {"Jan. 5, 1992", Day{1992, 1, 5}},
          {"May 11th, 1991", Day{1991, 5, 11}},
          {"1st June 1991", Day{1991, 6, 1}},
          {"22nd Jun 1991", Day{1991, 6, 22}},
          {"Jun 13TH, 1991", Day{1991, 6, 13}},
          {"2/29/1992", Day{1992, 2, 29}},
          {"May 1991", Day{1991, 5, 0}},
          {"may, 1991", Day{1991, 5, 0}},
          {"5/1991", Day{1991, 5, 0}},
          // A two-digit year is the latest not after the log's last change.
          {"6/1/65", Day{1965, 6, 1}},
          {"6/1/93", Day{1993, 6, 1}},
          {"6/1/00", Day{1900, 6, 1}},
          // Not read: no such day, a year after the last change or before
          // 1900, no year, fits neither order, anything more.
          {"02/30/1991", std::nullopt},
          {"2/29/1991", std::nullopt},
          {"13/13/1991", std::nullopt},
          {"0/5/1991", std::nullopt},
          {"May 0, 1991", std::nullopt},
          {"May 32, 1991", std::nullopt},
          {"13/1991", std::nullopt},
          {"May 11", std::nullopt},
          {"11 May", std::nullopt},
          {"5/11", std::nullopt},
          {"May 91", std::nullopt},
          {"5/11/1994", std::nullopt},
          {"6/1/94", std::nullopt},
          {"5/11/1899", std::nullopt},
          {"5/11/991", std::nullopt},
          {"5/11-1991", std::nullopt},
          {"5 / 11 / 1991", std::nullopt},
          {"1991/05/11", std::nullopt},
          {"91-05-11", std::nullopt},
          {"May11, 1991", std::nullopt},
          {"Mayo 11, 1991", std::nullopt},
          {"May 11, 1991 am", std::nullopt},
          {"spring 1991", std::nullopt},
          {"5/11/1991?", std::nullopt},
          {"5th/11/1991", std::nullopt},
          {"May 11, 1991th", std::nullopt},
          {"May 11x, 1991", std::nullopt},
          {"May 1th, 1991", std::nullopt},
          {"May 12st, 1991", std::nullopt},
          {"May 1991st", std::nullopt},
          {"1991st-05-11", std::nullopt},
      },
      plainLog());
}

TEST(CatchFacts, DaysDayFirst) {
  LogChoices choices = plainLog();
  // Changing this one choice moves "5/11/1991" from 11 May to 5 November. There is no falling back
  // to the other order: "12/31/1992" would need a month 31 and is not read, although it is a good
  // date month first.
  choices.dayOrder = DayOrder::DayFirst;
  expectDays(
      {
          {"11/5/1991", Day{1991, 5, 11}},
          {"31.12.92", Day{1992, 12, 31}},
          {"5/11/1991", Day{1991, 11, 5}},
          // The forms that say which number is which read the same.
          {"1991-05-11", Day{1991, 5, 11}},
          {"May 11, 1991", Day{1991, 5, 11}},
          {"5/1991", Day{1991, 5, 0}},
          {"12/31/1992", std::nullopt},
          {"30/02/1991", std::nullopt},
      },
      choices);
}

// Where feet and inches are combined, the value is the sum and the unit is Foot: "1 ft 6 in" gives
// 12 + 6 = 18 inches. The feet must then be whole and the inches below 12, so "1.5 ft 6 in" and "1
// ft 12 in" are refused. A comma followed by one or two digits is a decimal comma, as in "18,5
// cm", but "1,250 mm" with three digits is not read.
TEST(CatchFacts, Lengths) {
  using U = LengthUnit;
  // The flag bare is true just for a number written without any unit, whose unit was supplied by
  // the log's choices. The bytes \xAB and \xAC in the table are ½ and ¼ in code page 437. A hex
  // escape swallows the hex digits that follow it, so a new row needs a space, a quote or another
  // non-hex character after such a byte.
  auto L = [](double inches, LengthUnit unit, bool bare = false) { return Length{inches, unit, bare}; };
  LogChoices choices = plainLog();
  expectReadings<Length>(
      {
          {"18 in", L(18, U::Inch)},
          {"18in", L(18, U::Inch)},
          {"18 in.", L(18, U::Inch)},
          {"18 IN", L(18, U::Inch)},
          {"18 inch", L(18, U::Inch)},
          {"18 Inches", L(18, U::Inch)},
          {"18\"", L(18, U::Inch)},
          {"18.5 in", L(18.5, U::Inch)},
          {".5 in", L(0.5, U::Inch)},
          {"18 1/2 in", L(18.5, U::Inch)},
          {"18-1/2\"", L(18.5, U::Inch)},
          {"18 3/8 in", L(18.375, U::Inch)},
          {"18 63/64 in", L(18 + 63.0 / 64, U::Inch)},
          {"18\xAB in", L(18.5, U::Inch)},
          {"18 \xAC\"", L(18.25, U::Inch)},
          {"\xAB in", L(0.5, U::Inch)},
          {"1/2 in", L(0.5, U::Inch)},
          {"46 cm", L(46 / 2.54, U::Centimetre)},
          {"46cm.", L(46 / 2.54, U::Centimetre)},
          {"18,5 cm", L(18.5 / 2.54, U::Centimetre)},
          {"18,25 cm", L(18.25 / 2.54, U::Centimetre)},
          {"460 mm", L(460 / 25.4, U::Millimetre)},
          {"2 ft", L(24, U::Foot)},
          {"2'", L(24, U::Foot)},
          {"1.5 ft.", L(18, U::Foot)},
          {"1 ft 6 in", L(18, U::Foot)},
          {"1' 6\"", L(18, U::Foot)},
          {"1'6\"", L(18, U::Foot)},
          {"1'6", L(18, U::Foot)},
          {"1 ft 6 1/2 in", L(18.5, U::Foot)},
          // A number alone takes the log's unit for bare lengths: inches.
          {"18", L(18, U::Inch, true)},
          {"18.5", L(18.5, U::Inch, true)},
          {"18 1/2", L(18.5, U::Inch, true)},
          // Not read.
          {"18-20 in", std::nullopt},
          {"18-20", std::nullopt},
          {"big", std::nullopt},
          {"1,250 mm", std::nullopt},
          {"1,250", std::nullopt},
          {"18 yd", std::nullopt},
          {"18 ins", std::nullopt},
          {"18 in 2", std::nullopt},
          {"about 18 in", std::nullopt},
          {"18 in?", std::nullopt},
          {"18 3/2 in", std::nullopt},
          {"18 1/3 in", std::nullopt},
          {"18 1/128 in", std::nullopt},
          {"5/11", std::nullopt},
          {"1 ft 12 in", std::nullopt},
          {"1 ft 6 cm", std::nullopt},
          {"1.5 ft 6 in", std::nullopt},
          {"46 cm 2 mm", std::nullopt},
          {"-18 in", std::nullopt},
      },
      [&](const std::string& text) { return readLength(text, choices); });
}

// Pounds and ounces add up in sixteenths: "3 lb 2 oz" gives 3 + 2/16 = 3.125. The short form "3-2"
// means the same and does not count as bare, since its shape already tells the units; it allows no
// spaces, no unit after it and no ounces from 16 up. For lengths the same dash is a range, so
// "18-20" is refused there.
TEST(CatchFacts, Weights) {
  using U = WeightUnit;
  // The international pound is exactly this many grams, so the metric rows are worked out as grams
  // divided by it: "1.5kg" is 1500 / 453.59237, about 3.307 pounds.
  constexpr double kGramsPerPound = 453.59237;
  auto W = [](double pounds, WeightUnit unit, bool bare = false) { return Weight{pounds, unit, bare}; };
  LogChoices choices = plainLog();
  expectReadings<Weight>(
      {
          {"3 lb", W(3, U::Pound)},
          {"3lbs", W(3, U::Pound)},
          {"3 LBS.", W(3, U::Pound)},
          {"3#", W(3, U::Pound)},
          {"1 pound", W(1, U::Pound)},
          {"3 Pounds", W(3, U::Pound)},
          {"3.2 lb", W(3.2, U::Pound)},
          {"3 1/2 lb", W(3.5, U::Pound)},
          {"3\xAB lb", W(3.5, U::Pound)},
          {"3 lb 2 oz", W(3.125, U::Pound)},
          {"3 lb. 2 oz.", W(3.125, U::Pound)},
          {"3lb2oz", W(3.125, U::Pound)},
          {"3#2", W(3.125, U::Pound)},
          {"3# 2oz", W(3.125, U::Pound)},
          {"3 lb 2", W(3.125, U::Pound)},
          {"3 lb 15.5 oz", W(3 + 15.5 / 16, U::Pound)},
          {"3-2", W(3.125, U::Pound)},
          {"3-15", W(3 + 15.0 / 16, U::Pound)},
          {"0-12", W(0.75, U::Pound)},
          {"12 oz", W(0.75, U::Ounce)},
          {"12oz.", W(0.75, U::Ounce)},
          {"1,5 kg", W(1.5 * 1000 / kGramsPerPound, U::Kilogram)},
          {"1.5kg", W(1.5 * 1000 / kGramsPerPound, U::Kilogram)},
          {"680 g", W(680 / kGramsPerPound, U::Gram)},
          // A number alone takes the log's unit for bare weights: pounds.
          {"3", W(3, U::Pound, true)},
          {"3.2", W(3.2, U::Pound, true)},
          // Not read.
          {"3-17", std::nullopt},
          {"3-16", std::nullopt},
          {"3-2 lb", std::nullopt},
          {"3 - 2", std::nullopt},
          {"3.5-2", std::nullopt},
          {"3 lb 16 oz", std::nullopt},
          {"3 lb 2 lb", std::nullopt},
          {"3.5 lb 2 oz", std::nullopt},
          {"12 oz 3 lb", std::nullopt},
          {"1,250 g", std::nullopt},
          {"3 gallons", std::nullopt},
          {"heavy", std::nullopt},
          {"3 lb?", std::nullopt},
          {"3 lb 2", W(3.125, U::Pound)},
      },
      [&](const std::string& text) { return readWeight(text, choices); });
}

// ---- fish and groups ------------------------------------------------------------

TEST(CatchFacts, FishAreDigitsOnly) {
  // This local Row hides the template of the same name, because a row here must tell Empty from
  // NotRead, which an optional fact cannot do.
  struct Row {
    std::string text;
    FieldState state;
    std::uint64_t fish;
  };
  // The last row has 20 digits and would still fit in 64 bits, whose largest value is
  // 18446744073709551615. It must be NotRead all the same, so the reader's limit is tighter than
  // its result type. Leading zeros do not matter: "007" is 7.
  for (const Row& row : std::vector<Row>{
           {"3", FieldState::Read, 3},
           {" 12 ", FieldState::Read, 12},
           {"007", FieldState::Read, 7},
           {"0", FieldState::Read, 0},
           {"", FieldState::Empty, 0},
           {"   ", FieldState::Empty, 0},
           {"3 fish", FieldState::NotRead, 0},
           {"3.0", FieldState::NotRead, 0},
           {"+3", FieldState::NotRead, 0},
           {"1,250", FieldState::NotRead, 0},
           {"3-4", FieldState::NotRead, 0},
           {"many", FieldState::NotRead, 0},
           {"12345678901234567890", FieldState::NotRead, 0},
       }) {
    SCOPED_TRACE("NUMBER CAUGHT \"" + row.text + "\"");
    Reading<std::uint64_t> got = readFish(row.text);
    EXPECT_EQ(got.state, row.state);
    // The value is compared just for a text that was read; the 0 in the other rows is a filler.
    if (got.read()) {
      EXPECT_EQ(got.value, row.fish);
    }
  }
}

// The key is what puts two spellings in one group, so it is lower case; the shown text keeps the
// case as written. In both, blanks at the ends go and runs of blanks inside shrink to one space,
// with byte FF and NUL counting as blanks.
TEST(CatchFacts, GroupTextsFoldCaseAndSpaces) {
  struct Row {
    std::string text;  // code page 437
    std::string key;   // UTF-8
    std::string shown;
  };
  // Folding works on letters beyond ASCII: \xE4 (Σ) and \xE5 (σ) end in the same key, CF 83. For
  // \xE6 the key and the shown text are different characters, the Greek mu CE BC and the micro
  // sign C2 B5. The Pike row passes its length of 6 because a string built from a plain literal
  // would stop at the first NUL.
  for (const Row& row : std::vector<Row>{
           {"Walleye", "walleye", "Walleye"},
           {"  WALLEYE  ", "walleye", "WALLEYE"},
           {"Large  mouth\xFF Bass", "large mouth bass", "Large mouth Bass"},
           {std::string("Pike\0\0", 6), "pike", "Pike"},
           {"\x80\x9A\x90\x8E\x8F\x92\x99\xA5", "\xC3\xA7\xC3\xBC\xC3\xA9\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xB6\xC3\xB1",
            "\xC3\x87\xC3\x9C\xC3\x89\xC3\x84\xC3\x85\xC3\x86\xC3\x96\xC3\x91"},  // ÇÜÉÄÅÆÖÑ
           {"\xE2\xE4\xE8\xE9\xEA\xE6", "\xCE\xB3\xCF\x83\xCF\x86\xCE\xB8\xCF\x89\xCE\xBC",
            "\xCE\x93\xCE\xA3\xCE\xA6\xCE\x98\xCE\xA9\xC2\xB5"},  // ΓΣΦΘΩµ
           {"\x87\xE1\xE5", "\xC3\xA7\xC3\x9F\xCF\x83", "\xC3\xA7\xC3\x9F\xCF\x83"},  // çßσ stay
       }) {
    SCOPED_TRACE("text \"" + row.text + "\"");
    Reading<GroupText> got = readGroupText(row.text);
    EXPECT_EQ(got.state, FieldState::Read);
    EXPECT_EQ(got.value.key, row.key);
    EXPECT_EQ(got.value.shown, row.shown);
  }
  // An empty text still has a usable value, an empty key and a label to show, so records with a
  // blank field can form a group of their own.
  Reading<GroupText> empty = readGroupText(" \xFF ");
  EXPECT_EQ(empty.state, FieldState::Empty);
  EXPECT_EQ(empty.value.key, "");
  EXPECT_EQ(empty.value.shown, "(none)");
}

// ---- a log's decisions ------------------------------------------------------------

std::vector<CatchFields> logOfDates(const std::vector<std::string>& dates) {
  std::vector<CatchFields> records;
  // Naming the one member leaves the other fields of the record at their defaults, so nothing but
  // the date can influence the decision.
  for (const std::string& date : dates) records.push_back(CatchFields{.date = date});
  return records;
}

// A numeric date counts for an order when it is a possible date in that order alone. "25/6/1991"
// fits just day first, which turns "5/6/1991" into 5 June. Dates with a month name or a leading
// year tell nothing about the order, and "13/13/1991" and "31/2/1991" fit neither. When dates pull
// both ways, month first is used and the basis says that they disagree.
TEST(CatchFacts, DayOrderIsDecidedByTheLogsDates) {
  struct Row {
    std::vector<std::string> dates;
    DayOrder order;
    OrderBasis basis;
    Day firstDay;  // the first date as read; {} when not read
  };
  for (const Row& row : std::vector<Row>{
           {{"5/6/1991", "25/6/1991"}, DayOrder::DayFirst, OrderBasis::Dates, Day{1991, 6, 5}},
           {{"5/6/1991", "6/25/1991"}, DayOrder::MonthFirst, OrderBasis::Dates, Day{1991, 5, 6}},
           {{"5/6/1991", "May 25, 1991", "1991-06-25"}, DayOrder::MonthFirst, OrderBasis::Assumed, Day{1991, 5, 6}},
           {{"5/6/1991", "13/13/1991", "31/2/1991"}, DayOrder::MonthFirst, OrderBasis::Assumed, Day{1991, 5, 6}},
           // A date after the last change decides nothing.
           {{"5/6/1991", "25/6/1999"}, DayOrder::MonthFirst, OrderBasis::Assumed, Day{1991, 5, 6}},
           {{"25/6/1991", "6/25/1991"}, DayOrder::MonthFirst, OrderBasis::DatesDisagree, Day{}},
       }) {
    LogFacts facts = readLogFacts(logOfDates(row.dates), 1993);
    EXPECT_EQ(facts.choices.dayOrder, row.order);
    EXPECT_EQ(facts.choices.dayOrderBasis, row.basis);
    // An unread day is replaced by Day{}, so the last row can state that "25/6/1991" is not read
    // once month first has been chosen, even though it was one of the dates that took part in the
    // decision.
    EXPECT_EQ(facts.records[0].day.read() ? facts.records[0].day.value : Day{}, row.firstDay);
  }
}

std::vector<CatchFields> logOfMeasures(const std::vector<std::string>& lengths,
                                       const std::vector<std::string>& weights) {
  // Sized by the longer list, so both loops below stay in range; records past the end of the
  // shorter list keep that field empty. Length k and weight k share a record.
  std::vector<CatchFields> records(std::max(lengths.size(), weights.size()));
  for (std::size_t k = 0; k < lengths.size(); ++k) records[k].length = lengths[k];
  for (std::size_t k = 0; k < weights.size(); ++k) records[k].weight = weights[k];
  return records;
}

TEST(CatchFacts, BareNumbersTakeTheUnitMostValuesCarry) {
  // Centimetres lead inches by 2 to 1, and "big" has no say because it is not read. Among the
  // weights, grams lead kilograms by 2 to 1: the count goes by unit, not by system, so the bare
  // "2" becomes 2 grams and not 2 kilograms.
  LogFacts metric = readLogFacts(logOfMeasures({"46", "40 cm", "38cm", "15 in", "big"}, {"2", "1 kg", "800 g", "900 g"}), 1993);
  EXPECT_EQ(metric.choices.bareLength, LengthUnit::Centimetre);
  EXPECT_EQ(metric.choices.bareLengthBasis, UnitBasis::Values);
  EXPECT_NEAR(metric.records[0].length.value.inches, 46 / 2.54, 1e-9);
  EXPECT_TRUE(metric.records[0].length.value.bare);
  EXPECT_EQ(metric.choices.bareWeight, WeightUnit::Gram);
  // Two grams are about 0.0044 pounds, hence a much finer tolerance than for the larger values.
  EXPECT_NEAR(metric.records[0].weight.value.pounds, 2 / 453.59237, 1e-12);
  // The bare 46 is included here: once it has been given centimetres it counts as metric along
  // with "40 cm" and "38cm".
  EXPECT_EQ(metric.tally.metricLengths, 3u);
  EXPECT_EQ(metric.tally.imperialLengths, 1u);
  EXPECT_EQ(preferredSystem(metric.tally.imperialLengths, metric.tally.metricLengths), UnitSystem::Metric);

  // Pounds-ounces carry pounds; no unit at all leaves inches and pounds.
  LogFacts pounds = readLogFacts(logOfMeasures({"18", "20"}, {"3", "3-2", "2-4", "12 oz"}), 1993);
  EXPECT_EQ(pounds.choices.bareLength, LengthUnit::Inch);
  EXPECT_EQ(pounds.choices.bareLengthBasis, UnitBasis::Default);
  EXPECT_NEAR(pounds.records[1].length.value.inches, 20, 1e-9);
  // "3-2" and "2-4" make two for pounds against one "12 oz" for ounces, so the basis is Values
  // here, while the lengths, all bare, fall back on the default.
  EXPECT_EQ(pounds.choices.bareWeight, WeightUnit::Pound);
  EXPECT_EQ(pounds.choices.bareWeightBasis, UnitBasis::Values);
  EXPECT_NEAR(pounds.records[0].weight.value.pounds, 3, 1e-9);

  // Units carried equally often leave a bare number not read.
  LogFacts tied = readLogFacts(logOfMeasures({"18", "40 cm", "15 in"}, {}), 1993);
  EXPECT_EQ(tied.choices.bareLengthBasis, UnitBasis::Tied);
  // A tie harms just the number without a unit; "40 cm" in the next record carries its own and is
  // still read.
  EXPECT_EQ(tied.records[0].length.state, FieldState::NotRead);
  EXPECT_TRUE(tied.records[1].length.read());
  EXPECT_EQ(tied.tally.of(FactField::Length).notRead, 1u);
}

// What the first pass has seen of the units is what the second pass's
// tally counts, so a workbook can name its units before its rows.
TEST(CatchFacts, TheFirstPassKnowsTheSystemsTheTallyCounts) {
  struct Row {
    std::vector<std::string> lengths, weights;
  };
  for (const Row& row : std::vector<Row>{
           {{"46", "40 cm", "38cm", "15 in", "big"}, {"2", "1 kg", "800 g", "900 g"}},
           {{"18", "20"}, {"3", "3-2", "2-4", "12 oz"}},
           {{"18", "40 cm", "15 in"}, {"3", "1 lb", "1 kg"}},
           {{"1 ft 6 in", "18-20 in", "460 mm"}, {"", "3#2"}},
       }) {
    std::vector<CatchFields> records = logOfMeasures(row.lengths, row.weights);
    LogObservation seen = startObservation(1993);
    // The order of calls matters: the observation is started with the year of the last change,
    // sees all records, and is then decided. systemsSeen needs that decision as well, since a bare
    // number can be put under a system only once its unit is settled.
    for (const CatchFields& fields : records) observeRecord(seen, fields);
    SystemCounts counts = systemsSeen(seen, decideLog(seen));
    LogFacts facts = readLogFacts(records, 1993);
    // These must agree row by row, including the tied row, where the bare "18" is not read, and
    // the last row, where "18-20 in" names a unit but is no length. The first length serves as the
    // label of a failing row.
    EXPECT_EQ(counts.imperialLengths, facts.tally.imperialLengths) << row.lengths[0];
    EXPECT_EQ(counts.metricLengths, facts.tally.metricLengths) << row.lengths[0];
    EXPECT_EQ(counts.imperialWeights, facts.tally.imperialWeights) << row.lengths[0];
    EXPECT_EQ(counts.metricWeights, facts.tally.metricWeights) << row.lengths[0];
  }
}

// Metric must be strictly ahead, so a log with no measures at all, 0 to 0, is shown in imperial
// units.
TEST(CatchFacts, PreferredSystemIsImperialOnATie) {
  EXPECT_EQ(preferredSystem(0, 0), UnitSystem::Imperial);
  EXPECT_EQ(preferredSystem(4, 4), UnitSystem::Imperial);
  EXPECT_EQ(preferredSystem(4, 5), UnitSystem::Metric);
  EXPECT_EQ(preferredSystem(5, 4), UnitSystem::Imperial);
}

TEST(CatchFacts, TallyCountsEmptyReadAndNotReadWithTheFirstTenSamples) {
  std::vector<CatchFields> records;
  std::vector<std::string> lengths;
  // Twelve unreadable texts are two more than the samples kept, so the count and the list of
  // samples have to part. With "18 in" and a blank one that makes 14 records.
  for (int k = 0; k < 12; ++k) lengths.push_back("about " + std::to_string(k));
  lengths.push_back("18 in");
  lengths.push_back("  ");
  for (const std::string& l : lengths) records.push_back(CatchFields{.species = "Pike", .length = l});
  // The two lures differ in case and in outer blanks, and the bytes \x94 and \x99 are the small
  // and the capital form of one letter, so they test that the folded keys meet.
  records[0].lureType = "  Jig\x94  ";  // "Jigö"
  records[1].lureType = "jig\x99";     // "jigÖ"

  LogFacts facts = readLogFacts(records, 1993);
  const FieldTally& length = facts.tally.of(FactField::Length);
  EXPECT_EQ(length.read, 1u);
  EXPECT_EQ(length.empty, 1u);
  EXPECT_EQ(length.notRead, 12u);
  // An ASSERT, because the lines after it index up to samples[9].
  ASSERT_EQ(length.samples.size(), kNotReadSamples);
  // Samples number their records from 1: the text "about 9" at index 9 belongs to record 10.
  EXPECT_EQ(length.samples[0].record, 1u);
  EXPECT_EQ(length.samples[0].text, "about 0");
  EXPECT_EQ(length.samples[9].record, 10u);
  EXPECT_EQ(length.samples[9].text, "about 9");

  EXPECT_EQ(facts.tally.of(FactField::Species).read, 14u);
  EXPECT_EQ(facts.tally.of(FactField::Day).empty, 14u);
  EXPECT_EQ(facts.tally.of(FactField::Lure).read, 2u);
  EXPECT_EQ(facts.tally.of(FactField::Lure).empty, 12u);
  EXPECT_EQ(facts.records[0].lure.value.key, facts.records[1].lure.value.key);
  EXPECT_EQ(facts.records[0].lure.value.shown, "Jig\xC3\xB6");
}

// Texts that are read, each changed in up to two places by a piece the
// readers look for (or a cut): whatever a field holds, a blank one is empty and no other; what is read is a
// calendar day in the log's years, a length or weight of zero or more; the
// tally counts each record once and keeps the first ten not read, in order.
TEST(CatchFacts, AnyTextIsEmptyReadOrNotReadAndCountedOnce) {
  // The NUL piece is built by count, since a string made from the literal "\0" would be empty.
  const std::string pieces[] = {"0", "1", "2", "5", "9", "12", "13", "31", "1991", "65", " ", "  ", "\xFF",
                                std::string(1, '\0'), "/", "-", ".", ",", "'", "\"", "#", "\xAB", "\xAC",
                                "in", "cm", "mm", "ft", "lb", "lbs", "oz", "kg", "g", "May", "sep", "th", "x"};
  // A fixed seed makes mt19937 yield the same sequence in each run, so a failing text comes back.
  std::mt19937 random(437);
  std::vector<std::string> texts;
  const std::string seeds[] = {"5/11/1991", "25.6.65", "1991-05-11", "May 11, 1991", "11-May-91", "May 1991",
                               "1 ft 6 1/2 in", "18\xAB\"", "18,5 cm", "3 lb 2 oz", "3#2", "3-2", "12", ""};
  for (int k = 0; k < 20000; ++k) {
    std::string text = seeds[random() % std::size(seeds)];
    for (std::size_t n = random() % 3; n > 0; --n) {
      // The position may equal the size: insert and replace then append and erase does nothing.
      // One step further and these string calls would throw.
      std::size_t at = random() % (text.size() + 1);
      const std::string& piece = pieces[random() % std::size(pieces)];
      switch (random() % 3) {
        case 0: text.insert(at, piece); break;
        case 1: text.erase(at, 1); break;
        default: text.replace(at, 1, piece); break;
      }
    }
    // The cut can leave half a piece at the end; the checks below use the text after the cut.
    texts.push_back(text.substr(0, 17));
  }
  std::vector<CatchFields> records;
  // One text goes into seven fields at once, so the date reader also meets weights and the length
  // reader meets dates.
  for (const std::string& t : texts) records.push_back({t, t, t, t, t, t, t});
  LogFacts facts = readLogFacts(records, 1993);

  std::vector<NotReadSample> notRead;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE("text \"" + texts[k] + "\"");
    const RecordFacts& r = facts.records[k];
    // The length of 3 keeps the NUL in the set of blanks. For an empty text find_first_not_of
    // gives npos, so it counts as blank too.
    bool blank = texts[k].find_first_not_of(std::string(" \xFF\0", 3)) == std::string::npos;
    for (FieldState state : {r.day.state, r.length.state, r.weight.state, r.fish.state, r.species.state})
      EXPECT_EQ(state == FieldState::Empty, blank);
    if (r.day.read()) {
      EXPECT_TRUE(r.day.value.year >= 1900 && r.day.value.year <= 1993);
      EXPECT_TRUE(r.day.value.month >= 1 && r.day.value.month <= 12);
      // Zero is allowed because a month and year alone give day 0.
      EXPECT_TRUE(r.day.value.day >= 0 && r.day.value.day <= 31);
    }
    // A value that was not read is not judged; isfinite rejects infinity and NaN, and an infinity
    // would otherwise pass the test for zero or more.
    EXPECT_TRUE(!r.length.read() || (std::isfinite(r.length.value.inches) && r.length.value.inches >= 0));
    EXPECT_TRUE(!r.weight.read() || (std::isfinite(r.weight.value.pounds) && r.weight.value.pounds >= 0));
    // Built apart from the tally, in record order and numbered from 1, to be compared with its
    // samples; the text stays blank because just the record numbers are compared.
    if (r.length.state == FieldState::NotRead) notRead.push_back({k + 1, ""});
  }
  for (const FieldTally& field : facts.tally.fields) EXPECT_EQ(field.empty + field.read + field.notRead, texts.size());
  const FieldTally& length = facts.tally.of(FactField::Length);
  EXPECT_EQ(length.notRead, notRead.size());
  // An ASSERT, since the loop below indexes both lists by the number of samples.
  ASSERT_EQ(length.samples.size(), std::min(kNotReadSamples, notRead.size()));
  for (std::size_t k = 0; k < length.samples.size(); ++k) EXPECT_EQ(length.samples[k].record, notRead[k].record);
}

TEST(CatchFacts, FieldsComeFromEitherLayout) {
  // The angler is left unset on purpose of the last check: an unset field has to come out Empty
  // through both layouts. The record must be filled before it is converted and encoded, as those
  // results are made from its contents at that moment.
  OldCatchRecord old;
  assign(old.date, "5/11/1991");
  assign(old.lureType, "Spinner");
  assign(old.whereCaught, "North bar");
  NewCatchRecord converted = convertRecord(old);
  OldRecordBytes oldBytes = encodeOld(old);
  NewRecordBytes newBytes = encodeNew(converted);
  EXPECT_EQ(whereCaughtAt(oldBytes.data()), "North bar");
  EXPECT_EQ(whereCaughtAt(newBytes.data()), "North bar");
  // The same record arrives four ways, as a struct and as bytes in both layouts, and must give the
  // same facts. catchFieldsAt is handed a pointer with no argument that names the layout.
  for (const CatchFields& fields : {catchFieldsOf(old), catchFieldsOf(converted), catchFieldsAt(oldBytes.data()),
                                    catchFieldsAt(newBytes.data())}) {
    RecordFacts facts = readRecordFacts(plainLog(), fields);
    // The inner parentheses keep the preprocessor from taking the commas between the braces as
    // separate macro arguments.
    EXPECT_EQ(facts.day.value, (Day{1991, 5, 11}));
    EXPECT_EQ(facts.lure.value.key, "spinner");
    EXPECT_EQ(facts.angler.state, FieldState::Empty);
  }
}

}  // namespace
}  // namespace qf
