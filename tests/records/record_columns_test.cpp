#include "records/record_columns.h"

#include <gtest/gtest.h>

#include "support/csv_rows.h"

namespace qf {
namespace {

TEST(RecordColumns, TheLabelsAreTheRecordScreensNumberedWhereTheyRepeat) {
  EXPECT_EQ(columnLabels(), test::kRecordLabels);
}

// A column's place in each layout, where the two differ most: moved, added,
// and the fields at either end.
struct PlaceCase {
  std::size_t column;
  ColumnPlace inNew, inOld;
};
const PlaceCase kPlaceCases[] = {
    {0, {0, 19, false}, {0, 19, false}},         // DATE
    {16, {292, 15, false}, {292, 15, false}},    // BAROMETRIC PRESSURE
    {17, {308, 10, false}, {0, 0, true}},        // TIME, added
    {18, {319, 10, false}, {0, 0, true}},        // TIDE, added
    {19, {330, 9, false}, {308, 9, false}},      // DEPTH, moved
    {20, {340, 65, false}, {318, 65, false}},    // COMMENTS 1, the old COMMENTS
    {21, {406, 65, false}, {0, 0, true}},        // COMMENTS 2, added
    {23, {538, 25, false}, {384, 25, false}},    // TRAILING TEXT
};

TEST(RecordColumns, EachColumnLiesWhereItsFieldIsInEitherLayout) {
  ASSERT_EQ(columnPlaces(true).size(), test::kRecordLabels.size());
  for (const PlaceCase& c : kPlaceCases) {
    for (bool isNew : {true, false}) {
      const ColumnPlace& place = columnPlaces(isNew)[c.column];
      const ColumnPlace& want = isNew ? c.inNew : c.inOld;
      EXPECT_EQ(place.none, want.none) << test::kRecordLabels[c.column] << " new " << isNew;
      if (want.none) continue;
      EXPECT_EQ(place.offset, want.offset) << test::kRecordLabels[c.column] << " new " << isNew;
      EXPECT_EQ(place.capacity, want.capacity) << test::kRecordLabels[c.column] << " new " << isNew;
    }
  }
}

}  // namespace
}  // namespace qf
