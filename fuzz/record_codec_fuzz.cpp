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

// Two records hold the same values: equal length bytes and, up to the
// capacity, equal characters.
void requireSameValues(const NewCatchRecord& a, const NewCatchRecord& b) {
  for (const auto& f : kNewLayout) {
    TextView x = f.view(a), y = f.view(b);
    require(x.length == y.length && x.text() == y.text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OldRecordBytes oldBytes{};
  std::memcpy(oldBytes.data(), data, std::min(size, oldBytes.size()));
  OldCatchRecord old = decodeOld(oldBytes.data());
  NewCatchRecord converted = convertRecord(old);
  for (const auto& n : kNewLayout) {
    if (n.added()) continue;  // an added field: the marks below
    const auto& o = kOldLayout[static_cast<std::size_t>(n.from)];
    TextView to = n.view(converted);
    std::size_t expected = std::min<std::size_t>(oldBytes[o.offset], o.capacity);
    require(to.length == expected);
    require(std::memcmp(to.chars, oldBytes.data() + o.offset + 1, expected) == 0);
  }
  require(looksConverted(converted));
  NewRecordBytes encoded = encodeNew(converted);
  requireSameValues(decodeNew(encoded.data()), converted);
  NewRecordBytes direct;
  convertRecordBytes(oldBytes.data(), direct.data());
  require(direct == encoded);

  // Any 564 bytes read as a new record survive encoding too.
  NewRecordBytes newBytes{};
  std::memcpy(newBytes.data(), data, std::min(size, newBytes.size()));
  NewCatchRecord raw = decodeNew(newBytes.data());
  require(looksConverted(raw) == bytesLookConverted(newBytes.data()));
  NewRecordBytes again = encodeNew(raw);
  requireSameValues(decodeNew(again.data()), raw);
  return 0;
}
