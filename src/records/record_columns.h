// The columns a record makes in a table of records (the CSV's rows, a
// workbook sheet's): one for each field of the new layout, in its order.
// Each column has its label, the header's cell: the record screen's label
// without its colon, a label the layout gives more than once numbered
// (COMMENTS 1, 2, 3), the never-shown trailing text named from its field
// (TRAILING TEXT). And its place in a record of either layout: the field's
// offset and capacity there, or none for a field an old record lacks (the
// four the new layout adds).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "records/catch_record.h"

namespace qf {

constexpr std::size_t kRecordColumns = kNewLayout.size();

// Where a column's cell lies in a record's bytes.
struct ColumnPlace {
  std::size_t offset = 0;
  std::size_t capacity = 0;
  bool none = false;  // the record has no field for it: its cell is empty
};

// The columns' places in a record of the new layout (ofNew) or the old,
// known while compiling.
template <bool ofNew>
inline constexpr std::array<ColumnPlace, kRecordColumns> kColumnPlaces = [] {
  std::array<ColumnPlace, kRecordColumns> places{};
  for (std::size_t i = 0; i < kRecordColumns; ++i) {
    const auto& field = kNewLayout[i];
    if (ofNew) {
      places[i] = {field.offset, field.capacity, false};
    } else if (field.added()) {
      places[i] = {0, 0, true};
    } else {
      const auto& old = kOldLayout[static_cast<std::size_t>(field.from)];
      places[i] = {old.offset, old.capacity, false};
    }
  }
  return places;
}();

inline std::span<const ColumnPlace, kRecordColumns> columnPlaces(bool isNew) {
  return isNew ? std::span<const ColumnPlace, kRecordColumns>(kColumnPlaces<true>)
               : std::span<const ColumnPlace, kRecordColumns>(kColumnPlaces<false>);
}

// The columns' labels, in order.
std::vector<std::string> columnLabels();

}  // namespace qf
