// Fuzz target: bytes from a terminal, in bursts with gaps between them,
// through the key decoder, in a UTF-8 locale. The input is the Esc delay
// (its first byte, 0-63 ms), then bursts: a gap in milliseconds, a length,
// that many bytes. Each burst is decoded as it arrives, and once at a time
// within the gap before the next. Every key must be a character code 1-255
// or code 0 with a scan code 1-255; no key may come from nothing (never
// more keys than bytes); and once the Esc delay has passed after the last
// burst, every byte must have been told or dropped.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "services/console/key_decoder.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool validKey(const qf::PcKey& key) {
  if (key.code == 0) return key.scan >= 1 && key.scan <= 255;
  return key.code >= 1 && key.code <= 255 && key.scan == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qf::KeyDecoder decoder;
  decoder.escDelayMs = data[0] % 64;
  std::deque<qf::PcKey> keys;
  std::size_t fed = 0;
  long long now = 0;
  auto decodeAt = [&](long long at) {
    decoder.decode(at, keys);
    require(keys.size() <= fed);
    long long due = decoder.deadline();
    require(decoder.idle() ? due == -1 : due > at);  // what waits, waits on time
  };
  for (std::size_t at = 1; at + 1 < size;) {
    int gap = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    decodeAt(now + gap / 2);  // a look between bursts
    now += gap;
    decoder.feed(data + at, length, now);
    fed += length;
    at += length;
    decodeAt(now);
  }
  decodeAt(now + decoder.escDelayMs);
  require(decoder.idle());
  for (const qf::PcKey& key : keys) require(validKey(key));
  return 0;
}
