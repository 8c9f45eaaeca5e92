#include "records/conversion_match.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "records/catch_record.h"
#include "services/files/dos_error.h"
#include "services/files/host_files.h"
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
  std::int64_t oldRecords = oldStat.st_size / static_cast<std::int64_t>(kOldRecordSize);
  match = ConversionMatch{};
  match.expectedLength = oldRecords * static_cast<std::int64_t>(kNewRecordSize);
  match.length = candidateStat.st_size;
  const bool longer = match.length > match.expectedLength;
  if (longer) match.zeroTail = false;
  if (longer && need == MatchNeed::remakeable) return 0;  // its length alone says it is not
  // Nothing past the whole conversion's length is looked at.
  const std::int64_t compared = std::min(match.length, match.expectedLength);

  std::vector<std::uint8_t> oldBytes(kBatch * kOldRecordSize), found(kBatch * kNewRecordSize);
  // The common prefix, a batch of records at a time, each record converted
  // only when the file reaches it.
  bool differs = false;
  for (std::int64_t record = 0; record < oldRecords && !differs && match.matching < compared;) {
    stopIfSignalled();
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, oldRecords - record));
    std::int64_t at = record * static_cast<std::int64_t>(kNewRecordSize);
    long long gotOld = readAt(old, oldBytes.data(), n * kOldRecordSize, record * static_cast<std::int64_t>(kOldRecordSize));
    if (gotOld < 0) return dosErrorFromErrno(errno);
    if (gotOld != static_cast<long long>(n * kOldRecordSize)) return kShortRead;
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n * kNewRecordSize), compared - at));
    long long got = readAt(candidate, found.data(), want, at);
    if (got < 0) return dosErrorFromErrno(errno);
    std::size_t same = leadingMatch(oldBytes.data(), n, found.data(), static_cast<std::size_t>(got));
    match.matching = at + static_cast<std::int64_t>(same);
    differs = same < want;
    record += static_cast<std::int64_t>(n);
  }
  // What follows the common prefix in a file no longer than the whole
  // conversion: zero bytes only, or anything else.
  for (std::int64_t at = match.matching; !longer && at < match.length && match.zeroTail;) {
    stopIfSignalled();
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(found.size()), match.length - at));
    long long got = readAt(candidate, found.data(), want, at);
    if (got < 0) return dosErrorFromErrno(errno);
    if (got == 0) break;  // the file shrank under us: nothing more to look at
    match.zeroTail = std::all_of(found.begin(), found.begin() + got, [](std::uint8_t b) { return b == 0; });
    at += got;
  }
  return 0;
}

}  // namespace qf
