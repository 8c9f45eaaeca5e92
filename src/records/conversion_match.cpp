#include "records/conversion_match.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/catch_record.h"
#include "services/files/dos_error.h"
#include "services/files/record_blocks.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Old records converted per turn: 256 of them read (105 KB) and compared
// with as many new ones (144 KB), so a stop is looked for every 250 KB.
constexpr std::size_t kBatch = 256;

// How many of the got bytes at found, read from a record's start, hold what
// the conversions of the n old records at old hold: whole records alike in
// what they hold, then the bytes alike up to the first that differs.
std::size_t leadingMatch(const std::uint8_t* old, std::size_t n, const std::uint8_t* found, std::size_t got) {
  NewRecordBytes expected;
  std::size_t same = 0;
  for (std::size_t i = 0; i < n && same < got; ++i) {
    convertRecordBytes(old + i * kOldRecordSize, expected.data());
    std::size_t part = std::min(kNewRecordSize, got - same);
    const std::uint8_t* here = found + same;
    // Byte for byte first, as nearly every record is; a whole record that
    // differs there may still hold the same values.
    if (std::memcmp(here, expected.data(), part) == 0 ||
        (part == kNewRecordSize && newRecordBytesEqual(here, expected.data()))) {
      same += part;
      continue;
    }
    return same + static_cast<std::size_t>(std::mismatch(here, here + part, expected.data()).first - here);
  }
  return same;
}

}  // namespace

std::int64_t ConversionMatch::wholeRecords() const {
  return matching / static_cast<std::int64_t>(kNewRecordSize);
}

int matchConversion(int old, int candidate, ConversionMatch& match, MatchNeed need) {
  struct stat oldStat {}, candidateStat {};
  if (::fstat(old, &oldStat) != 0 || ::fstat(candidate, &candidateStat) != 0) return dosErrorFromErrno(errno);
  return matchConversion(ComparedFile{old, oldStat.st_size}, ComparedFile{candidate, candidateStat.st_size}, match,
                         need);
}

int matchConversion(const ComparedFile& old, const ComparedFile& candidate, ConversionMatch& match,
                    MatchNeed need) {
  std::int64_t oldRecords = old.length / static_cast<std::int64_t>(kOldRecordSize);
  match = ConversionMatch{};
  match.expectedLength = oldRecords * static_cast<std::int64_t>(kNewRecordSize);
  match.length = candidate.length;
  const bool longer = match.length > match.expectedLength;
  if (longer) match.zeroTail = false;
  if (longer && need == MatchNeed::remakeable) return 0;  // its length alone says it is not
  // Nothing past the whole conversion's length is looked at.
  const std::int64_t compared = std::min(match.length, match.expectedLength);

  // The two files' blocks, a batch of records each, made once for the run.
  static RecordBlock oldBlock, found;
  if (oldBlock.capacity == 0) {
    shapeBlock(oldBlock, kOldRecordSize, kBatch * kOldRecordSize);
    shapeBlock(found, kNewRecordSize, kBatch * kNewRecordSize);
  }
  // The common prefix, a batch of records at a time, each record converted
  // only when the file reaches it.
  bool differs = false;
  for (std::int64_t record = 0; record < oldRecords && !differs && match.matching < compared;) {
    stopIfSignalled();
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, oldRecords - record));
    std::int64_t at = record * static_cast<std::int64_t>(kNewRecordSize);
    IoFailure failure = fillBlock(oldBlock, old.fd, record * static_cast<std::int64_t>(kOldRecordSize),
                                  n * kOldRecordSize);
    if (failure.number != 0) return failure.number;
    if (oldBlock.size != n * kOldRecordSize) return kShortRead;
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n * kNewRecordSize), compared - at));
    failure = fillBlock(found, candidate.fd, at, want);
    if (failure.number != 0) return failure.number;
    std::size_t same = leadingMatch(oldBlock.bytes.get(), n, found.bytes.get(), found.size);
    match.matching = at + static_cast<std::int64_t>(same);
    differs = same < want;
    record += static_cast<std::int64_t>(n);
  }
  // What follows the common prefix in a file no longer than the whole
  // conversion: zero bytes only, or anything else. A file that shrank
  // meanwhile has nothing more to look at.
  if (longer || match.matching >= match.length) return 0;
  IoFailure failure = readThrough(candidate.fd, found, match.matching, match.length, stopIfSignalled,
                                  [&](const RecordBlock& block) {
                                    const std::uint8_t* bytes = block.bytes.get();
                                    match.zeroTail = std::all_of(bytes, bytes + block.size,
                                                                 [](std::uint8_t b) { return b == 0; });
                                    return match.zeroTail;
                                  });
  return failure.number == kShortRead ? 0 : failure.number;
}

}  // namespace qf
