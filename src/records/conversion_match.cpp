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

namespace qf {
namespace {

// Old records converted per turn.
constexpr std::size_t kBatch = 256;

}  // namespace

std::int64_t ConversionMatch::wholeRecords() const {
  return matching / static_cast<std::int64_t>(kNewRecordSize);
}

int matchConversion(int old, int candidate, ConversionMatch& match) {
  struct stat oldStat {}, candidateStat {};
  if (::fstat(old, &oldStat) != 0 || ::fstat(candidate, &candidateStat) != 0) return dosErrorFromErrno(errno);
  std::int64_t oldRecords = oldStat.st_size / static_cast<std::int64_t>(kOldRecordSize);
  match = ConversionMatch{};
  match.expectedLength = oldRecords * static_cast<std::int64_t>(kNewRecordSize);
  match.length = candidateStat.st_size;

  std::vector<std::uint8_t> oldBytes(kBatch * kOldRecordSize), found(kBatch * kNewRecordSize);
  NewRecordBytes expected;
  // The common prefix, a batch of records at a time, each record converted
  // only when the file reaches it.
  bool differs = false;
  for (std::int64_t record = 0; record < oldRecords && !differs && match.matching < match.length;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, oldRecords - record));
    std::int64_t at = record * static_cast<std::int64_t>(kNewRecordSize);
    long long gotOld = readAt(old, oldBytes.data(), n * kOldRecordSize, record * static_cast<std::int64_t>(kOldRecordSize));
    if (gotOld < 0) return dosErrorFromErrno(errno);
    if (gotOld != static_cast<long long>(n * kOldRecordSize)) return kShortRead;
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(n * kNewRecordSize), match.length - at));
    long long got = readAt(candidate, found.data(), want, at);
    if (got < 0) return dosErrorFromErrno(errno);
    std::size_t same = 0;
    for (std::size_t i = 0; i < n && same < static_cast<std::size_t>(got); ++i) {
      convertRecordBytes(oldBytes.data() + i * kOldRecordSize, expected.data());
      std::size_t part = std::min(kNewRecordSize, static_cast<std::size_t>(got) - same);
      const std::uint8_t* here = found.data() + same;
      if (std::memcmp(here, expected.data(), part) == 0) {
        same += part;
        continue;
      }
      same += static_cast<std::size_t>(std::mismatch(here, here + part, expected.data()).first - here);
      break;
    }
    match.matching = at + static_cast<std::int64_t>(same);
    differs = same < want;
    record += static_cast<std::int64_t>(n);
  }
  // What follows the common prefix: zero bytes only, or anything else.
  for (std::int64_t at = match.matching; at < match.length && match.zeroTail;) {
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
