#include "companions/catch_summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "services/cp437.h"
#include "support/sample_logs.h"

namespace qf {
namespace {

using test::SummaryLogName;
using test::summaryCatches;

// Both passes over a log's records, as the companions make them, into
// the summary.
template <typename Record>
void addLog(CatchSummary& summary, const std::string& name, const std::vector<Record>& records) {
  LogObservation seen = startObservation(1993);
  for (const Record& record : records) observeRecord(seen, catchFieldsOf(record));
  LogChoices choices = decideLog(seen);
  startLog(summary, name, choices);
  LogTally tally;
  for (std::size_t k = 0; k < records.size(); ++k) {
    CatchFields fields = catchFieldsOf(records[k]);
    RecordFacts facts = readRecordFacts(choices, fields);
    tallyRecord(tally, facts, fields, k + 1);
    addRecord(summary, facts, cp437ToUtf8(records[k].whereCaught.text()), k + 1);
  }
  endLog(summary, tally);
}

// The three logs of the fixture, the last of them converted.
CatchSummary fixtureSummary() {
  CatchSummary summary;
  addLog(summary, "LAKE91.DAT", summaryCatches(SummaryLogName::lake91));
  addLog(summary, "BASS90.DAT", summaryCatches(SummaryLogName::bass90));
  std::vector<NewCatchRecord> trout;
  for (const OldCatchRecord& record : summaryCatches(SummaryLogName::trout89)) trout.push_back(convertRecord(record));
  addLog(summary, "TROUT89.DAT", trout);
  return summary;
}

constexpr double kCm = 1 / 2.54;              // inches in a centimetre
constexpr double kKg = 1 / 0.45359237;        // pounds in a kilogram

TEST(CatchSummary, WhatWasReadCountsEveryLogAndNamesEachLogsChoices) {
  CatchSummary summary = fixtureSummary();
  SummaryRead read = summaryRead(summary);
  EXPECT_EQ(read.logs, 3u);
  EXPECT_EQ(read.records, 13u);
  ASSERT_TRUE(read.dated);
  // Whole days only: BASS90's May 1990 is a month.
  EXPECT_EQ(read.first, (Day{1989, 4, 1}));
  EXPECT_EQ(read.last, (Day{1991, 6, 23}));
  // Lengths: 7 read in inches or feet, 3 in centimetres. Weights: 4 in
  // pounds or ounces, 4 in kilograms: a tie is imperial.
  EXPECT_EQ(read.lengthSystem, UnitSystem::Imperial);
  EXPECT_EQ(read.weightSystem, UnitSystem::Imperial);
  ASSERT_EQ(read.perLog.size(), 3u);
  struct Want {
    std::string name;
    std::uint64_t records;
    std::string order, lengths, weights;
  };
  const std::vector<Want> want = {
      {"LAKE91.DAT", 5, "month first, decided by its dates", "inches, as most of its values with a unit",
       "pounds, as most of its values with a unit"},
      {"BASS90.DAT", 4, "day first, decided by its dates", "centimetres, as most of its values with a unit",
       "kilograms, as most of its values with a unit"},
      {"TROUT89.DAT", 4, "month first, assumed", "inches, as most of its values with a unit",
       "not read, as two units are carried equally often"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const SummaryLog& log = *read.perLog[i];
    SCOPED_TRACE(log.name);
    EXPECT_EQ(log.name, want[i].name);
    EXPECT_EQ(log.records, want[i].records);
    EXPECT_EQ(dayOrderText(log.choices), want[i].order);
    EXPECT_EQ(bareLengthText(log.choices), want[i].lengths);
    EXPECT_EQ(bareWeightText(log.choices), want[i].weights);
  }
}

void expectBiggest(const Biggest& got, const Day& day, const std::string& angler, const std::string& where,
                   const RecordPlace& place) {
  EXPECT_EQ(got.day.value, day);
  EXPECT_EQ(got.angler, angler);
  EXPECT_EQ(got.where, where);
  EXPECT_EQ(got.place.log, place.log);
  EXPECT_EQ(got.place.record, place.record);
}

TEST(CatchSummary, SpeciesAreGroupedAcrossSpellingsWithTheirBiggestFish) {
  std::vector<SpeciesRow> rows = speciesRows(fixtureSummary());
  ASSERT_EQ(rows.size(), 5u);
  struct Want {
    std::string shown;
    std::uint64_t entries, fish;
    double longest, heaviest;  // 0: none read
    Day first, last;           // year 0: no whole day
  };
  const std::vector<Want> want = {
      // Walleye 5 times, walleye and WALLEYE once each; fish 4+2+1+2+1+1.
      {"Walleye", 7, 11, 24, 3.125, {1989, 5, 20}, {1991, 6, 2}},
      // Two entries each: ties by name.
      {"Brook trout", 2, 5, 15, 0.5, {1989, 4, 1}, {1989, 4, 1}},
      // One spelling each: the first seen; the x not read adds no fish.
      {"Largemouth bass", 2, 3, 46 * kCm, 2 * kKg, {1990, 6, 25}, {1990, 6, 25}},
      {"(none)", 1, 2, 10, 0, {}, {}},
      {"Yellow perch", 1, 23, 11, 0.75, {1991, 6, 23}, {1991, 6, 23}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const SpeciesRow& row = rows[i];
    SCOPED_TRACE(want[i].shown);
    EXPECT_EQ(row.shown, want[i].shown);
    EXPECT_EQ(row.entries, want[i].entries);
    EXPECT_EQ(row.fish, want[i].fish);
    EXPECT_EQ(row.longest.found, want[i].longest > 0);
    EXPECT_NEAR(row.longest.value, want[i].longest, 1e-9);
    EXPECT_EQ(row.heaviest.found, want[i].heaviest > 0);
    EXPECT_NEAR(row.heaviest.value, want[i].heaviest, 1e-9);
    EXPECT_EQ(row.dated, want[i].first.year != 0);
    EXPECT_EQ(row.first, want[i].first);
    EXPECT_EQ(row.last, want[i].last);
  }
  // The longest walleye is TROUT89's 2 ft; the heaviest the first of two
  // of 3 lb 2 oz (3 lb 2 oz and 3-2), ahead of 1.4 kg.
  expectBiggest(rows[0].longest, {1989, 5, 20}, "ANN LAKE", "Whitewater bend", {"TROUT89.DAT", 2});
  expectBiggest(rows[0].heaviest, {1991, 5, 11}, "Ann Lake", "North bar", {"LAKE91.DAT", 1});
  // The heaviest bass's date, 13/13/1990, was not read.
  EXPECT_EQ(rows[2].heaviest.day.state, FieldState::NotRead);
  EXPECT_EQ(rows[2].heaviest.place.log, "BASS90.DAT");
  EXPECT_EQ(rows[2].heaviest.place.record, 3u);
  EXPECT_EQ(rows[2].heaviest.where, "Dock");
}

TEST(CatchSummary, YearsAndMonthsCountTheDaysRead) {
  CatchSummary summary = fixtureSummary();
  EXPECT_EQ(yearSpecies(summary),
            (std::vector<std::string>{"Walleye", "Brook trout", "Largemouth bass", "(none)", "Yellow perch"}));
  std::vector<YearRow> years = yearRows(summary);
  ASSERT_EQ(years.size(), 3u);
  // May 1990 counts in its year and month.
  EXPECT_EQ(years[0].year, 1989);
  EXPECT_EQ(years[0].entries, (std::vector<std::uint64_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(years[1].year, 1990);
  EXPECT_EQ(years[1].entries, (std::vector<std::uint64_t>{2, 0, 1, 0, 0}));
  EXPECT_EQ(years[2].year, 1991);
  EXPECT_EQ(years[2].entries, (std::vector<std::uint64_t>{3, 0, 0, 0, 1}));
  for (const YearRow& row : years) EXPECT_EQ(row.other, 0u);

  std::vector<MonthRow> months = monthRows(summary);
  ASSERT_EQ(months.size(), 12u);
  // April: 04/01/1989 (5 fish). May: 05/11/91, May 11, 1991, May 1990,
  // 1989-05-20 (4+2+1+1). June: 06/02/1991, 06/23/1991, 25/06/1990
  // (1+23+3). July: 05/07/1990 read day first (2).
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {
      {0, 0}, {0, 0}, {0, 0}, {1, 5}, {4, 8}, {3, 27}, {1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (std::size_t m = 0; m < 12; ++m) {
    SCOPED_TRACE(monthName(months[m].month));
    EXPECT_EQ(months[m].month, static_cast<int>(m + 1));
    EXPECT_EQ(months[m].entries, want[m].first);
    EXPECT_EQ(months[m].fish, want[m].second);
  }
}

TEST(CatchSummary, LuresAndAnglersAreGroupedAcrossSpellings) {
  CatchSummary summary = fixtureSummary();
  std::vector<LureRow> lures = lureRows(summary);
  const std::vector<std::tuple<std::string, std::string, std::uint64_t>> wantLures = {
      {"Walleye", "Jig", 6},       {"Walleye", "Shad Rap", 1},        {"Brook trout", "(none)", 1},
      {"Brook trout", "Dry fly", 1}, {"Largemouth bass", "Spinnerbait", 2}, {"(none)", "Dry fly", 1},
      {"Yellow perch", "Jig", 1}};
  ASSERT_EQ(lures.size(), wantLures.size());
  for (std::size_t i = 0; i < lures.size(); ++i)
    EXPECT_EQ(std::tie(lures[i].species, lures[i].lure, lures[i].entries),
              std::tie(std::get<0>(wantLures[i]), std::get<1>(wantLures[i]), std::get<2>(wantLures[i])));

  std::vector<AnglerRow> anglers = anglerRows(summary);
  ASSERT_EQ(anglers.size(), 3u);
  // Ann Lake (3), ann lake, ANN LAKE: fish 4+2+1+1, walleye alone. Tom:
  // 1+23+5+2, of walleye, perch, brook trout and none. Joe: 3+2, the x not
  // read.
  EXPECT_EQ(anglers[0].shown, "Ann Lake");
  EXPECT_EQ(std::tie(anglers[0].entries, anglers[0].fish, anglers[0].species), std::make_tuple(5u, 8u, 1u));
  EXPECT_EQ(anglers[1].shown, "Tom");
  EXPECT_EQ(std::tie(anglers[1].entries, anglers[1].fish, anglers[1].species), std::make_tuple(5u, 31u, 4u));
  EXPECT_EQ(anglers[2].shown, "Joe");
  EXPECT_EQ(std::tie(anglers[2].entries, anglers[2].fish, anglers[2].species), std::make_tuple(3u, 5u, 2u));
}

TEST(CatchSummary, NotReadCountsEachFieldWithItsTextsLogsAndRecords) {
  std::vector<NotReadRow> rows = notRead(fixtureSummary());
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    FactField field;
    std::uint64_t read, empty;
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> samples;
  };
  // Of 13 records: DATE empty in LAKE91's 5th; LENGTH in TROUT89's 3rd;
  // WEIGHT in LAKE91's 3rd and TROUT89's 3rd and 4th; FISH in LAKE91's 5th
  // and TROUT89's 3rd.
  const std::vector<Want> want = {
      {FactField::Day, 9, 1,
       {{"13/13/1990", "BASS90.DAT", 3}, {"02/30/1989", "TROUT89.DAT", 3}, {"11 May", "TROUT89.DAT", 4}}},
      {FactField::Length, 10, 1, {{"big", "LAKE91.DAT", 3}, {"18-20 in", "BASS90.DAT", 4}}},
      {FactField::Weight, 8, 3, {{"big one", "LAKE91.DAT", 5}, {"3-17", "BASS90.DAT", 4}}},
      {FactField::Fish, 10, 2, {{"x", "BASS90.DAT", 3}}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(fieldName(want[i].field)));
    EXPECT_EQ(rows[i].field, want[i].field);
    EXPECT_EQ(rows[i].read, want[i].read);
    EXPECT_EQ(rows[i].empty, want[i].empty);
    EXPECT_EQ(rows[i].count, want[i].samples.size());
    ASSERT_EQ(rows[i].samples.size(), want[i].samples.size());
    for (std::size_t k = 0; k < rows[i].samples.size(); ++k) {
      const NotReadText& got = rows[i].samples[k];
      EXPECT_EQ(std::tie(got.text, got.place.log, got.place.record),
                std::tie(std::get<0>(want[i].samples[k]), std::get<1>(want[i].samples[k]),
                         std::get<2>(want[i].samples[k])));
    }
  }
}

// A log of one record for each of species, with the lure of each.
CatchSummary manySpecies(const std::vector<std::pair<std::string, std::string>>& catches) {
  std::vector<OldCatchRecord> records;
  for (const auto& [species, lure] : catches) {
    OldCatchRecord record{};
    assign(record.date, "06/01/1991");
    assign(record.species, species);
    assign(record.lureType, lure);
    records.push_back(record);
  }
  CatchSummary summary;
  addLog(summary, "MANY.DAT", records);
  return summary;
}

TEST(CatchSummary, TheYearTableKeepsEightSpeciesAndEachSpeciesThreeLures) {
  // Ten species: A three times, B twice, C to J once; A's four lures.
  CatchSummary summary = manySpecies({{"A", "w"}, {"A", "x"}, {"A", "y"}, {"B", "z"}, {"B", "z"}, {"J", "v"},
                                      {"I", "v"}, {"H", "v"}, {"G", "v"}, {"F", "v"}, {"E", "v"}, {"D", "v"},
                                      {"C", "v"}, {"A", "x"}, {"A", "u"}});
  EXPECT_EQ(yearSpecies(summary), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
  std::vector<YearRow> years = yearRows(summary);
  ASSERT_EQ(years.size(), 1u);
  EXPECT_EQ(years[0].entries, (std::vector<std::uint64_t>{5, 2, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(years[0].other, 2u);  // I and J
  std::vector<LureRow> lures = lureRows(summary);
  ASSERT_GE(lures.size(), 3u);
  EXPECT_EQ(std::tie(lures[0].species, lures[0].lure, lures[0].entries), std::make_tuple("A", "x", 2u));
  EXPECT_EQ(lures[1].lure, "u");  // ties by name: u, w, y; y left out
  EXPECT_EQ(lures[2].lure, "w");
  EXPECT_EQ(lures[3].species, "B");
}

// The anglers with most entries are each a row, a hundred of them; the rest
// are one "(other)" row: their entries, fish and the species any of them caught.
TEST(CatchSummary, TheAnglerTableKeepsAHundredAnglersAndTheRestAsOther) {
  std::vector<OldCatchRecord> records;
  for (int k = 0; k < 103; ++k) {
    for (int again = 0; again < (k < 100 ? 2 : 1); ++again) {  // 100 anglers twice, 3 once
      OldCatchRecord record;
      assign(record.caughtBy, "Angler " + std::to_string(k));
      assign(record.species, k == 101 ? "Pike" : "Perch");
      assign(record.numberCaught, "3");
      records.push_back(record);
    }
  }
  CatchSummary summary;
  addLog(summary, "CLUB.DAT", records);
  std::vector<AnglerRow> rows = anglerRows(summary);
  ASSERT_EQ(rows.size(), 101u);
  EXPECT_EQ(rows[0].shown, "Angler 0");
  EXPECT_EQ(rows[0].entries, 2u);
  EXPECT_EQ(rows[99].entries, 2u);
  EXPECT_EQ(std::tie(rows[100].shown, rows[100].entries, rows[100].fish, rows[100].species),
            std::make_tuple(std::string("(other)"), 3u, 9u, 2u));
}

TEST(CatchSummary, ASumOfFishStopsAtTheLargestCount) {
  std::vector<OldCatchRecord> records(19);
  for (OldCatchRecord& record : records) assign(record.numberCaught, "999999999999999999");  // 18 digits
  CatchSummary summary;
  addLog(summary, "MANY.DAT", records);
  // 19 of them are more than a std::uint64_t holds (18,446,744,073,709,551,615).
  EXPECT_EQ(speciesRows(summary)[0].fish, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(anglerRows(summary)[0].fish, std::numeric_limits<std::uint64_t>::max());
  records.pop_back();
  CatchSummary fewer;
  addLog(fewer, "MANY.DAT", records);
  EXPECT_EQ(speciesRows(fewer)[0].fish, 18 * 999999999999999999ull);
}

TEST(CatchSummary, ValuesAndDaysAreShownAsTheTablesGiveThem) {
  EXPECT_EQ(valueText(18.5), "18.5");
  EXPECT_EQ(valueText(3.125), "3.13");
  EXPECT_EQ(valueText(46), "46");
  EXPECT_EQ(valueText(lengthIn(UnitSystem::Metric, 46 * kCm)), "46");
  EXPECT_EQ(valueText(weightIn(UnitSystem::Metric, 2 * kKg)), "2");
  EXPECT_EQ(dayText({1991, 5, 11}), "1991-05-11");
  EXPECT_EQ(dayText({1990, 5, 0}), "1990-05");
}

}  // namespace
}  // namespace qf
