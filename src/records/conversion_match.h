// How a file stands against the exact bytes converting an old log writes:
// the whole conversion (every whole old record converted and encoded, the
// bytes beyond each field's length zero), compared from the first byte.
//
// A file is remakeable, and may be replaced by the conversion, when it is a
// prefix of those bytes (the whole of them, part of them, or nothing), or
// such a prefix followed only by zero bytes (the tail a power cut can leave)
// while no longer than the whole conversion. Bytes past the whole
// conversion's length are records added since; such a file holds what the
// conversion cannot make again.
#pragma once

#include <cstdint>

namespace qf {

struct ConversionMatch {
  std::int64_t expectedLength = 0;  // what the whole conversion writes
  std::int64_t length = 0;          // the file's length
  std::int64_t matching = 0;        // leading bytes equal to the conversion's
  bool zeroTail = true;             // every byte after those is zero (or there are none)

  bool remakeable() const { return length <= expectedLength && (matching == length || zeroTail); }
  bool exact() const { return length == expectedLength && matching == length; }
  // Whole new records of the longest matching prefix.
  std::int64_t wholeRecords() const;
};

// Compares the file open as candidate with the conversion of the old log
// open as old, both read from their first byte without moving any file
// position. Returns 0, or the failure number of a read that failed.
int matchConversion(int old, int candidate, ConversionMatch& match);

}  // namespace qf
