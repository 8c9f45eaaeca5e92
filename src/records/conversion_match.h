// How a file stands against the records converting an old log writes: the
// whole conversion (every whole old record converted and encoded, the bytes
// beyond each field's length zero), compared from the first record.
//
// Whole records are compared by what they hold, as every reader reads them:
// each field's length byte, and the characters it counts; the bytes beyond
// a field's length play no part (a length byte above the field's capacity
// is compared as the byte it is, so it never equals the conversion's). A
// record that differs, a piece shorter than a record at the file's end, and
// what follows are compared byte for byte.
//
// A file is remakeable, and may be replaced by the conversion, when it is a
// prefix of those records (the whole of them, part of them, or nothing), or
// such a prefix followed only by zero bytes (the tail a power cut can leave)
// while no longer than the whole conversion. Bytes past the whole
// conversion's length are records added since; such a file holds what the
// conversion cannot make again, whatever it holds, so its length alone
// decides that and nothing past the conversion's length is ever read.
#pragma once

#include <cstdint>

namespace qf {

struct ConversionMatch {
  std::int64_t expectedLength = 0;  // what the whole conversion writes
  std::int64_t length = 0;          // the file's length
  // Leading bytes that hold what the conversion's do: whole records equal
  // in what they hold, then the bytes equal to the conversion's.
  std::int64_t matching = 0;
  // Every byte after those is zero (or there are none); looked at only in a
  // file no longer than the whole conversion, false in a longer one.
  bool zeroTail = true;

  bool remakeable() const { return length <= expectedLength && (matching == length || zeroTail); }
  bool exact() const { return length == expectedLength && matching == length; }
  // Whole new records of the longest matching prefix.
  std::int64_t wholeRecords() const;
};

// What a comparison must tell of a file longer than the whole conversion.
enum class MatchNeed {
  // How it stands: its first expectedLength bytes are compared too (all of
  // them matching: the whole conversion, then records added since).
  standing,
  // Only whether it is remakeable: it is not, and it is not read at all
  // (matching stays 0).
  remakeable,
};

// Compares the file open as candidate with the conversion of the old log
// open as old, both read from their first byte without moving any file
// position. A stop noted meanwhile (Ctrl-C, a stop signal) ends the
// comparison with the stop (throws ProgramEnd, status 255); the stop is
// looked for before each batch of reads, never more than a MiB apart.
// Returns 0, or the failure number of a read that failed (errno left as
// that read set it). The blocks the files are read through are made at the
// first comparison and kept for the run's others.
int matchConversion(int old, int candidate, ConversionMatch& match, MatchNeed need = MatchNeed::standing);

// One file of a comparison: open, and its length as the caller just found
// it (when it opened the file), so that it is not asked for again.
struct ComparedFile {
  int fd = -1;
  std::int64_t length = 0;
};
int matchConversion(const ComparedFile& old, const ComparedFile& candidate, ConversionMatch& match,
                    MatchNeed need = MatchNeed::standing);

}  // namespace qf
