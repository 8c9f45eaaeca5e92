#include "records/catch_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qf {
namespace {

using O = OldCatchRecord;
using N = NewCatchRecord;

// A table row whose capacity is taken from the member's own type, so the
// table and the struct cannot disagree.
template <typename Record, auto Member>
constexpr FieldLayout<Record> row(std::string_view name, std::size_t offset) {
  using Field = std::remove_reference_t<decltype(std::declval<Record&>().*Member)>;
  FieldLayout<Record> field{};
  field.name = name;
  field.offset = offset;
  field.capacity = Field::capacity;
  field.slot = [](Record& r) { return slotOf(r.*Member); };
  field.view = [](const Record& r) { return viewOf(r.*Member); };
  return field;
}

constexpr auto oldLayout = std::to_array<FieldLayout<O>>({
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
});

// Where a new field comes from: the old field of that name (a name the old
// table lacks does not compile), or the fill of a field the new layout adds.
struct Source {
  int from;
  std::string_view fill;
};
consteval Source from(std::string_view oldName) {
  for (std::size_t j = 0; j < oldLayout.size(); ++j)
    if (oldLayout[j].name == oldName) return {static_cast<int>(j), {}};
  throw "no old field has that name";
}
constexpr Source added(std::string_view fill) { return {FieldLayout<N>::kAdded, fill}; }

template <auto Member>
constexpr FieldLayout<N> row(std::string_view name, std::size_t offset, std::string_view label, Source source) {
  FieldLayout<N> field = row<N, Member>(name, offset);
  field.label = label;
  field.from = source.from;
  field.fill = source.fill;
  return field;
}

constexpr auto newLayout = std::to_array<FieldLayout<N>>({
    row<&N::date>("date", 0, "DATE: ", from("date")),
    row<&N::caughtBy>("caughtBy", 20, "CAUGHT BY: ", from("caughtBy")),
    row<&N::species>("species", 35, "SPECIES: ", from("species")),
    row<&N::length>("length", 51, "LENGTH: ", from("length")),
    row<&N::weight>("weight", 69, "WEIGHT: ", from("weight")),
    row<&N::numberCaught>("numberCaught", 85, "NUMBER CAUGHT THIS TRIP: ", from("numberCaught")),
    row<&N::lureType>("lureType", 106, "LURE TYPE: ", from("lureType")),
    row<&N::lureSize>("lureSize", 137, "LURE SIZE: ", from("lureSize")),
    row<&N::lureColor>("lureColor", 153, "LURE COLOR: ", from("lureColor")),
    row<&N::weather>("weather", 176, "WEATHER: ", from("weather")),
    row<&N::whereCaught>("whereCaught", 186, "WHERE CAUGHT: ", from("whereCaught")),
    row<&N::waterClarity>("waterClarity", 224, "WATER CLARITY: ", from("waterClarity")),
    row<&N::waterTemp>("waterTemp", 235, "WATER TEMP: ", from("waterTemp")),
    row<&N::airTemp>("airTemp", 248, "AIR TEMP: ", from("airTemp")),
    row<&N::humidity>("humidity", 262, "HUMIDITY: ", from("humidity")),
    row<&N::waterPh>("waterPh", 277, "WATER PH: ", from("waterPh")),
    row<&N::barometricPressure>("barometricPressure", 292, "BAROMETRIC PRESSURE: ", from("barometricPressure")),
    row<&N::time>("time", 308, "TIME: ", added(" ")),
    row<&N::tide>("tide", 319, "TIDE: ", added(" ")),
    row<&N::depth>("depth", 330, "DEPTH: ", from("depth")),
    row<&N::comments1>("comments1", 340, "COMMENTS: ", from("comments")),
    row<&N::comments2>("comments2", 406, "COMMENTS: ", added(" ")),
    row<&N::comments3>("comments3", 472, "COMMENTS: ", added(" ")),
    row<&N::trailingText>("trailingText", 538, {}, from("trailingText")),
});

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

constexpr bool everyOldFieldIsCarriedOnce() {
  for (std::size_t j = 0; j < oldLayout.size(); ++j) {
    int uses = 0;
    for (const auto& f : newLayout) uses += f.from == static_cast<int>(j);
    if (uses != 1) return false;
  }
  return true;
}
static_assert(everyOldFieldIsCarriedOnce(), "each old field goes to exactly one new field");

constexpr bool fillsFit() {
  for (const auto& f : newLayout)
    if (f.fill.size() > f.capacity || (f.added() && f.fill.empty())) return false;
  return true;
}
static_assert(fillsFit(), "an added field's fill is at least one character and fits the field");

// The added rows alone, for testing the marks fast.
constexpr std::size_t kAddedCount = [] {
  std::size_t n = 0;
  for (const auto& f : newLayout) n += f.added();
  return n;
}();
constexpr std::array<FieldLayout<N>, kAddedCount> kMarks = [] {
  std::array<FieldLayout<N>, kAddedCount> marks{};
  std::size_t n = 0;
  for (const auto& f : newLayout)
    if (f.added()) marks[n++] = f;
  return marks;
}();

TextView viewOf(std::string_view text) {
  return {static_cast<std::uint8_t>(text.size()), reinterpret_cast<const std::uint8_t*>(text.data()),
          text.size()};
}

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

const std::span<const FieldLayout<OldCatchRecord>> kOldLayout{oldLayout};
const std::span<const FieldLayout<NewCatchRecord>> kNewLayout{newLayout};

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
  // Unrolled, each row's offsets and sizes are constants of the copy.
#pragma GCC unroll 32
  for (const auto& f : newLayout)
    assign(f.slot(converted), f.added() ? viewOf(f.fill) : oldLayout[static_cast<std::size_t>(f.from)].view(old));
  return converted;
}

void convertRecordBytes(const std::uint8_t* old, std::uint8_t* converted) {
  // Each field whole: its length byte, the characters that count, zeros
  // up to its capacity.
#pragma GCC unroll 32
  for (std::size_t i = 0; i < newLayout.size(); ++i) {
    const auto& f = newLayout[i];
    std::uint8_t* field = converted + f.offset;
    if (f.added()) {
      field[0] = static_cast<std::uint8_t>(f.fill.size());
      std::memcpy(field + 1, f.fill.data(), f.fill.size());
      std::memset(field + 1 + f.fill.size(), 0, f.capacity - f.fill.size());
      continue;
    }
    const auto& source = oldLayout[static_cast<std::size_t>(f.from)];
    std::size_t carried = std::min(source.capacity, f.capacity);
    std::size_t n = std::min<std::size_t>(old[source.offset], carried);
    field[0] = static_cast<std::uint8_t>(n);
    std::memcpy(field + 1, old + source.offset + 1, carried);
    std::memset(field + 1 + n, 0, f.capacity - n);
  }
}

bool bytesLookConverted(const std::uint8_t* bytes) {
  for (const auto& f : kMarks)
    if (bytes[f.offset] != f.fill.size() || std::memcmp(bytes + f.offset + 1, f.fill.data(), f.fill.size()) != 0)
      return false;
  return true;
}

bool newRecordBytesEqual(const std::uint8_t* a, const std::uint8_t* b) {
#pragma GCC unroll 32
  for (const auto& f : newLayout) {
    std::uint8_t length = a[f.offset];
    if (b[f.offset] != length ||
        std::memcmp(a + f.offset + 1, b + f.offset + 1, std::min<std::size_t>(length, f.capacity)) != 0)
      return false;
  }
  return true;
}

bool looksConverted(const NewCatchRecord& record) {
  for (const auto& f : kMarks)
    if (f.view(record).length != f.fill.size() || f.view(record).text() != f.fill) return false;
  return true;
}

}  // namespace qf
