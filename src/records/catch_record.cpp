/*
 * Moves catch records between bytes and structs, and from the old layout to the new, by walking
 * the layout tables instead of naming fields. Compile-time checks hold the tables to the rules
 * those walks rely on. Conversion has two paths: decodeOld, convertRecord and encodeNew go through
 * structs, while convertRecordBytes goes from bytes to bytes. Both must give the same result, so a
 * change to one has to be matched in the other.
 */
#include "records/catch_record.h"

#include <algorithm>
#include <cstring>

namespace qf {
namespace {

using O = OldCatchRecord;
using N = NewCatchRecord;
using catch_layouts::newLayout;
using catch_layouts::oldLayout;

// Each field starts where the one before it ends, and the last one ends at
// the record size.
template <typename Layout>
constexpr bool tiles(const Layout& layout, std::size_t recordSize) {
  std::size_t next = 0;
  for (const auto& f : layout) {
    if (f.offset != next) return false;
    // The extra 1 is the length byte: date at 0 with capacity 19 ends at 20, where caughtBy
    // starts.
    next = f.offset + f.capacity + 1;
  }
  return next == recordSize;
}
static_assert(tiles(oldLayout, kOldRecordSize), "old layout must tile 410 bytes");
static_assert(tiles(newLayout, kNewRecordSize), "new layout must tile 564 bytes");

constexpr bool everyOldFieldIsCarriedOnce() {
  for (std::size_t j = 0; j < oldLayout.size(); ++j) {
    int uses = 0;
    // An added row has -1 here and so matches no old field.
    for (const auto& f : newLayout) uses += f.from == static_cast<int>(j);
    if (uses != 1) return false;
  }
  return true;
}
static_assert(everyOldFieldIsCarriedOnce(), "each old field goes to exactly one new field");

// convertRecordBytes subtracts the fill's size from the capacity without a check; a longer fill
// would wrap that unsigned difference round.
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
    // The whole capacity is copied, including bytes past the length, and the length byte is kept
    // as found even if it exceeds the capacity.
    std::memcpy(slot.chars, bytes + f.offset + 1, f.capacity);
  }
  return record;
}

template <typename Bytes, typename Record, typename Layout>
Bytes encode(const Layout& layout, const Record& record) {
  // Starting from zeros is what leaves zeros behind each field's characters, since only those that
  // count are copied.
  Bytes bytes{};
  for (const auto& f : layout) {
    TextView view = f.view(record);
    bytes[f.offset] = view.length;
    std::memcpy(bytes.data() + f.offset + 1, view.chars, view.size());
  }
  return bytes;
}

}  // namespace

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

// Needs 410 readable bytes and room for 564, in buffers that do not overlap.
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
    // A length byte beyond the capacity is cut to it: 200 in the 9-character depth becomes 9.
    std::size_t n = std::min<std::size_t>(old[source.offset], carried);
    field[0] = static_cast<std::uint8_t>(n);
    // Copies a size fixed for each row, then clears what lies past the length, so the order
    // matters. For a depth of length 5, nine characters are copied and the last four zeroed.
    std::memcpy(field + 1, old + source.offset + 1, carried);
    std::memset(field + 1 + n, 0, f.capacity - n);
  }
}

// Every added field must still hold its fill, so a converted record whose time was filled in later
// no longer passes.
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
    // Lengths are compared uncapped: 12 and 15 in a 9-character field differ even if all nine
    // characters agree. The cap only keeps the comparison inside the field.
    if (b[f.offset] != length ||
        std::memcmp(a + f.offset + 1, b + f.offset + 1, std::min<std::size_t>(length, f.capacity)) != 0)
      return false;
  }
  return true;
}

// Walks the same marks as bytesLookConverted, so a newly added field enters both tests through the
// table.
bool looksConverted(const NewCatchRecord& record) {
  for (const auto& f : kMarks)
    if (f.view(record).length != f.fill.size() || f.view(record).text() != f.fill) return false;
  return true;
}

}  // namespace qf
