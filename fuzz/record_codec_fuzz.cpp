// Fuzz target: arbitrary bytes through decodeOld, convertRecord, encodeNew
// and decodeNew. Every carried field must arrive cut to its capacity, the
// converted record must carry the marks, and decoding an encoding must give
// the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/catch_record.h"

namespace {

using namespace qf;

void require(bool ok) {
  if (!ok) std::abort();
}

const FieldLayout<NewCatchRecord>& newField(std::string_view oldName) {
  std::string_view name = oldName == "comments" ? "comments1" : oldName;
  for (const auto& f : kNewLayout)
    if (f.name == name) return f;
  std::abort();
}

// Two records hold the same values: equal length bytes and, up to the
// capacity, equal characters.
void requireSameValues(NewCatchRecord a, NewCatchRecord b) {
  for (const auto& f : kNewLayout) {
    TextSlot x = f.slot(a), y = f.slot(b);
    require(*x.length == *y.length);
    require(std::memcmp(x.chars, y.chars, std::min<std::size_t>(*x.length, f.capacity)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OldRecordBytes oldBytes{};
  std::memcpy(oldBytes.data(), data, std::min(size, oldBytes.size()));
  OldCatchRecord old = decodeOld(oldBytes.data());
  NewCatchRecord converted = convertRecord(old);
  for (const auto& o : kOldLayout) {
    const auto& n = newField(o.name);
    TextSlot to = n.slot(converted);
    std::size_t expected = std::min<std::size_t>(oldBytes[o.offset], o.capacity);
    require(*to.length == expected);
    require(std::memcmp(to.chars, oldBytes.data() + o.offset + 1, expected) == 0);
  }
  require(looksConverted(converted));
  NewRecordBytes encoded = encodeNew(converted);
  requireSameValues(decodeNew(encoded.data()), converted);

  // Any 564 bytes read as a new record survive encoding too.
  NewRecordBytes newBytes{};
  std::memcpy(newBytes.data(), data, std::min(size, newBytes.size()));
  NewCatchRecord raw = decodeNew(newBytes.data());
  require(looksConverted(raw) == bytesLookConverted(newBytes.data()));
  NewRecordBytes again = encodeNew(raw);
  requireSameValues(decodeNew(again.data()), raw);
  return 0;
}
