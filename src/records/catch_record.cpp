#include "records/catch_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qf {
namespace {

// A table row whose capacity is taken from the member's own type, so the
// table and the struct cannot disagree.
template <typename Record, auto Member>
constexpr FieldLayout<Record> row(std::string_view name, std::size_t offset, std::string_view label = {},
                                  std::string_view from = {}) {
  using Field = std::remove_reference_t<decltype(std::declval<Record&>().*Member)>;
  return {name,
          offset,
          Field::capacity,
          label,
          [](Record& r) { return slotOf(r.*Member); },
          [](const Record& r) { return viewOf(r.*Member); },
          from};
}

using O = OldCatchRecord;
using N = NewCatchRecord;

constexpr std::array<FieldLayout<O>, 20> oldLayout{{
    row<O, &O::date>("date", 0),
    row<O, &O::caughtBy>("caughtBy", 20),
    row<O, &O::species>("species", 35),
    row<O, &O::length>("length", 51),
    row<O, &O::weight>("weight", 69),
    row<O, &O::numberCaught>("numberCaught", 85),
    row<O, &O::lureType>("lureType", 106),
    row<O, &O::lureSize>("lureSize", 137),
    row<O, &O::lureColor>("lureColor", 153),
    row<O, &O::weather>("weather", 176),
    row<O, &O::whereCaught>("whereCaught", 186),
    row<O, &O::waterClarity>("waterClarity", 224),
    row<O, &O::waterTemp>("waterTemp", 235),
    row<O, &O::airTemp>("airTemp", 248),
    row<O, &O::humidity>("humidity", 262),
    row<O, &O::waterPh>("waterPh", 277),
    row<O, &O::barometricPressure>("barometricPressure", 292),
    row<O, &O::depth>("depth", 308),
    row<O, &O::comments>("comments", 318),
    row<O, &O::trailingText>("trailingText", 384),
}};

constexpr std::array<FieldLayout<N>, 24> newLayout{{
    row<N, &N::date>("date", 0, "DATE: ", "date"),
    row<N, &N::caughtBy>("caughtBy", 20, "CAUGHT BY: ", "caughtBy"),
    row<N, &N::species>("species", 35, "SPECIES: ", "species"),
    row<N, &N::length>("length", 51, "LENGTH: ", "length"),
    row<N, &N::weight>("weight", 69, "WEIGHT: ", "weight"),
    row<N, &N::numberCaught>("numberCaught", 85, "NUMBER CAUGHT THIS TRIP: ", "numberCaught"),
    row<N, &N::lureType>("lureType", 106, "LURE TYPE: ", "lureType"),
    row<N, &N::lureSize>("lureSize", 137, "LURE SIZE: ", "lureSize"),
    row<N, &N::lureColor>("lureColor", 153, "LURE COLOR: ", "lureColor"),
    row<N, &N::weather>("weather", 176, "WEATHER: ", "weather"),
    row<N, &N::whereCaught>("whereCaught", 186, "WHERE CAUGHT: ", "whereCaught"),
    row<N, &N::waterClarity>("waterClarity", 224, "WATER CLARITY: ", "waterClarity"),
    row<N, &N::waterTemp>("waterTemp", 235, "WATER TEMP: ", "waterTemp"),
    row<N, &N::airTemp>("airTemp", 248, "AIR TEMP: ", "airTemp"),
    row<N, &N::humidity>("humidity", 262, "HUMIDITY: ", "humidity"),
    row<N, &N::waterPh>("waterPh", 277, "WATER PH: ", "waterPh"),
    row<N, &N::barometricPressure>("barometricPressure", 292, "BAROMETRIC PRESSURE: ",
                                   "barometricPressure"),
    row<N, &N::time>("time", 308, "TIME: "),
    row<N, &N::tide>("tide", 319, "TIDE: "),
    row<N, &N::depth>("depth", 330, "DEPTH: ", "depth"),
    row<N, &N::comments1>("comments1", 340, "COMMENTS: ", "comments"),
    row<N, &N::comments2>("comments2", 406, "COMMENTS: "),
    row<N, &N::comments3>("comments3", 472, "COMMENTS: "),
    row<N, &N::trailingText>("trailingText", 538, {}, "trailingText"),
}};

// Each field starts where the one before it ends, and the last one ends at
// the record size.
template <typename Layout>
constexpr bool tiles(const Layout& layout, std::size_t recordSize) {
  std::size_t next = 0;
  for (const auto& f : layout) {
    if (f.offset != next) return false;
    next = f.offset + f.capacity + 1;
  }
  return next == recordSize;
}
static_assert(tiles(oldLayout, kOldRecordSize), "old layout must tile 410 bytes");
static_assert(tiles(newLayout, kNewRecordSize), "new layout must tile 564 bytes");

// For each new field, the row of the old field it comes from, -1 for the
// four the new layout adds.
constexpr std::array<int, 24> kSources = [] {
  std::array<int, 24> sources{};
  for (std::size_t i = 0; i < newLayout.size(); ++i) {
    sources[i] = -1;
    for (std::size_t j = 0; j < oldLayout.size(); ++j)
      if (!newLayout[i].from.empty() && oldLayout[j].name == newLayout[i].from) sources[i] = static_cast<int>(j);
  }
  return sources;
}();
constexpr bool everyOldFieldIsCarried() {
  for (std::size_t j = 0; j < oldLayout.size(); ++j) {
    int uses = 0;
    for (int source : kSources) uses += source == static_cast<int>(j);
    if (uses != 1) return false;
  }
  return true;
}
static_assert(everyOldFieldIsCarried(), "each old field goes to exactly one new field");

constexpr CountedText<1> kOneSpace{1, {' '}};

// New field I from its old field, or one space for a field the new layout adds.
template <std::size_t I>
void convertField(const OldCatchRecord& old, NewCatchRecord& converted) {
  constexpr int source = kSources[I];
  if constexpr (source < 0) {
    assign(newLayout[I].slot(converted), viewOf(kOneSpace));
  } else {
    assign(newLayout[I].slot(converted), oldLayout[static_cast<std::size_t>(source)].view(old));
  }
}

// The same for the bytes of new field I from the old record's bytes: the
// characters that count copied, the rest of the field zero.
template <std::size_t I>
void convertFieldBytes(const std::uint8_t* old, std::uint8_t* converted) {
  constexpr std::size_t offset = newLayout[I].offset, capacity = newLayout[I].capacity;
  constexpr int source = kSources[I];
  std::uint8_t* field = converted + offset;
  if constexpr (source < 0) {
    field[0] = kOneSpace.length;
    field[1] = kOneSpace.chars[0];
    std::memset(field + 2, 0, capacity - 1);
  } else {
    constexpr std::size_t from = oldLayout[static_cast<std::size_t>(source)].offset;
    constexpr std::size_t carried = std::min(capacity, oldLayout[static_cast<std::size_t>(source)].capacity);
    std::size_t n = std::min<std::size_t>(old[from], carried);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, old + from + 1, carried);
    std::memset(field + 1 + n, 0, capacity - n);
  }
}

// Where the marks of a converted record lie: time, tide, comments2, comments3.
constexpr std::size_t offsetOf(std::string_view name) {
  for (const auto& f : newLayout)
    if (f.name == name) return f.offset;
  return kNewRecordSize;
}
constexpr std::size_t kMarkOffsets[] = {offsetOf("time"), offsetOf("tide"), offsetOf("comments2"),
                                        offsetOf("comments3")};
static_assert(kMarkOffsets[0] == 308 && kMarkOffsets[3] == 472);

template <typename Record, typename Layout>
Record decode(const Layout& layout, const std::uint8_t* bytes) {
  Record record{};
  for (const auto& f : layout) {
    TextSlot slot = f.slot(record);
    *slot.length = bytes[f.offset];
    std::memcpy(slot.chars, bytes + f.offset + 1, f.capacity);
  }
  return record;
}

template <typename Bytes, typename Record, typename Layout>
Bytes encode(const Layout& layout, const Record& record) {
  Bytes bytes{};
  for (const auto& f : layout) {
    TextView view = f.view(record);
    bytes[f.offset] = view.length;
    std::memcpy(bytes.data() + f.offset + 1, view.chars, view.size());
  }
  return bytes;
}

}  // namespace

const std::array<FieldLayout<OldCatchRecord>, 20> kOldLayout = oldLayout;
const std::array<FieldLayout<NewCatchRecord>, 24> kNewLayout = newLayout;

OldCatchRecord decodeOld(const std::uint8_t* bytes) {
  return decode<OldCatchRecord>(oldLayout, bytes);
}

NewCatchRecord decodeNew(const std::uint8_t* bytes) {
  return decode<NewCatchRecord>(newLayout, bytes);
}

NewRecordBytes encodeNew(const NewCatchRecord& record) {
  return encode<NewRecordBytes>(newLayout, record);
}

OldRecordBytes encodeOld(const OldCatchRecord& record) {
  return encode<OldRecordBytes>(oldLayout, record);
}

NewCatchRecord convertRecord(const OldCatchRecord& old) {
  NewCatchRecord converted{};
  // The loop over the table, unrolled at compile time so that every field's
  // copy is as direct as a hand-written assignment.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (convertField<I>(old, converted), ...);
  }(std::make_index_sequence<newLayout.size()>{});
  return converted;
}

void convertRecordBytes(const std::uint8_t* old, std::uint8_t* converted) {
  // The loop over the table unrolled at compile time, as in convertRecord,
  // so that each field's copy has a constant size.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (convertFieldBytes<I>(old, converted), ...);
  }(std::make_index_sequence<newLayout.size()>{});
}

bool bytesLookConverted(const std::uint8_t* bytes) {
  for (std::size_t offset : kMarkOffsets)
    if (bytes[offset] != 1 || bytes[offset + 1] != ' ') return false;
  return true;
}

bool looksConverted(const NewCatchRecord& record) {
  return record.time == " " && record.tide == " " && record.comments2 == " " &&
         record.comments3 == " ";
}

}  // namespace qf
