// The two catch record layouts and the mapping from old to new.
//
// A data base file is records back to back, nothing else: record k starts at
// byte k * record size; a trailing piece shorter than a record is no record.
// Every field is a CountedText (length byte + N character bytes).
//
//   OldCatchRecord, 410 bytes            NewCatchRecord, 564 bytes
//   off  N  field                        off  N  field
//     0 19  date                           0 19  date
//    20 14  caughtBy                      20 14  caughtBy
//    35 15  species                       35 15  species
//    51 17  length                        51 17  length
//    69 15  weight                        69 15  weight
//    85 20  numberCaught                  85 20  numberCaught
//   106 30  lureType                     106 30  lureType
//   137 15  lureSize                     137 15  lureSize
//   153 22  lureColor                    153 22  lureColor
//   176  9  weather                      176  9  weather
//   186 37  whereCaught                  186 37  whereCaught
//   224 10  waterClarity                 224 10  waterClarity
//   235 12  waterTemp                    235 12  waterTemp
//   248 13  airTemp                      248 13  airTemp
//   262 14  humidity                     262 14  humidity
//   277 14  waterPh                      277 14  waterPh
//   292 15  barometricPressure           292 15  barometricPressure
//                                        308 10  time          (added)
//                                        319 10  tide          (added)
//   308  9  depth                        330  9  depth
//   318 65  comments                     340 65  comments1
//                                        406 65  comments2     (added)
//                                        472 65  comments3     (added)
//   384 25  trailingText                 538 25  trailingText  (never shown)
//
// A converted record holds a single space in each added field; that is the
// mark looksConverted tests for. The tables in catch_record.cpp say all of
// this, row by row: a field is added or moved there and in its struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "records/counted_text.h"

namespace qf {

constexpr std::size_t kOldRecordSize = 410;
constexpr std::size_t kNewRecordSize = 564;

struct OldCatchRecord {
  CountedText<19> date;
  CountedText<14> caughtBy;
  CountedText<15> species;
  CountedText<17> length;
  CountedText<15> weight;
  CountedText<20> numberCaught;
  CountedText<30> lureType;
  CountedText<15> lureSize;
  CountedText<22> lureColor;
  CountedText<9> weather;
  CountedText<37> whereCaught;
  CountedText<10> waterClarity;
  CountedText<12> waterTemp;
  CountedText<13> airTemp;
  CountedText<14> humidity;
  CountedText<14> waterPh;
  CountedText<15> barometricPressure;
  CountedText<9> depth;
  CountedText<65> comments;
  CountedText<25> trailingText;
};

struct NewCatchRecord {
  CountedText<19> date;
  CountedText<14> caughtBy;
  CountedText<15> species;
  CountedText<17> length;
  CountedText<15> weight;
  CountedText<20> numberCaught;
  CountedText<30> lureType;
  CountedText<15> lureSize;
  CountedText<22> lureColor;
  CountedText<9> weather;
  CountedText<37> whereCaught;
  CountedText<10> waterClarity;
  CountedText<12> waterTemp;
  CountedText<13> airTemp;
  CountedText<14> humidity;
  CountedText<14> waterPh;
  CountedText<15> barometricPressure;
  CountedText<10> time;
  CountedText<10> tide;
  CountedText<9> depth;
  CountedText<65> comments1;
  CountedText<65> comments2;
  CountedText<65> comments3;
  CountedText<25> trailingText;
};

// One row of a layout table: where a field lies in the record's bytes and
// how its struct holds it. In the new layout a row also says how the record
// screen labels the field (empty: never shown) and where the conversion
// takes it from: the row of the old field it carries, or, for a field the
// new layout adds, the text it is filled with (the mark of a converted
// record).
template <typename Record>
struct FieldLayout {
  static constexpr int kAdded = -1;

  std::string_view name;
  std::size_t offset;
  std::size_t capacity;
  TextSlot (*slot)(Record&);
  TextView (*view)(const Record&);
  std::string_view label;
  int from = kAdded;      // the old layout's row, or kAdded
  std::string_view fill;  // an added field's text

  constexpr bool added() const { return from == kAdded; }
};

// The two tables, row by row in the order of the record's bytes, known
// while compiling: code that walks a record's fields can be laid out for
// each field.
namespace catch_layouts {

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

}  // namespace catch_layouts

inline constexpr std::span<const FieldLayout<OldCatchRecord>> kOldLayout{catch_layouts::oldLayout};
inline constexpr std::span<const FieldLayout<NewCatchRecord>> kNewLayout{catch_layouts::newLayout};

using OldRecordBytes = std::array<std::uint8_t, kOldRecordSize>;
using NewRecordBytes = std::array<std::uint8_t, kNewRecordSize>;

OldCatchRecord decodeOld(const std::uint8_t* bytes);
NewCatchRecord decodeNew(const std::uint8_t* bytes);
// Bytes beyond each field's length are written as zero.
NewRecordBytes encodeNew(const NewCatchRecord& record);
OldRecordBytes encodeOld(const OldCatchRecord& record);

NewCatchRecord convertRecord(const OldCatchRecord& old);
// The bytes encodeNew(convertRecord(decodeOld(old))) gives, made straight
// from the 410 bytes field by field, for reading many records fast.
void convertRecordBytes(const std::uint8_t* old, std::uint8_t* converted);
// True when every added field holds exactly its fill.
bool looksConverted(const NewCatchRecord& record);
// The same test made on the 564 bytes of a record, without decoding it.
bool bytesLookConverted(const std::uint8_t* bytes);
// Whether two new records of 564 bytes each hold the same values, field by
// field as CountedText equality has it, without decoding them: the length
// bytes equal, and the characters they count; the bytes beyond play no part.
bool newRecordBytesEqual(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace qf
