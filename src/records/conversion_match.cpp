#include "records/conversion_match.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "records/catch_record.h"
#include "services/dos_error.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Old records converted per turn.
constexpr std::size_t kBatch = 256;

// Reads up to size bytes at offset; gives how many were read, or -1 with
// errno set.
long long readAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) {
      stopIfSignalled();  // a retry never outlasts a stop
      continue;
    }
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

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

  std::vector<std::uint8_t> oldBytes(kBatch * kOldRecordSize), expected(kBatch * kNewRecordSize),
      found(kBatch * kNewRecordSize);
  // The common prefix, a batch of records at a time.
  bool differs = false;
  for (std::int64_t record = 0; record < oldRecords && !differs && match.matching < match.length;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBatch, oldRecords - record));
    std::int64_t at = record * static_cast<std::int64_t>(kNewRecordSize);
    long long gotOld = readAt(old, oldBytes.data(), n * kOldRecordSize, record * static_cast<std::int64_t>(kOldRecordSize));
    if (gotOld < 0) return dosErrorFromErrno(errno);
    if (gotOld != static_cast<long long>(n * kOldRecordSize)) return kShortRead;
    for (std::size_t i = 0; i < n; ++i) {
      NewRecordBytes encoded = encodeNew(convertRecord(decodeOld(oldBytes.data() + i * kOldRecordSize)));
      std::memcpy(expected.data() + i * kNewRecordSize, encoded.data(), kNewRecordSize);
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(n * kNewRecordSize), match.length - at));
    long long got = readAt(candidate, found.data(), want, at);
    if (got < 0) return dosErrorFromErrno(errno);
    std::size_t same = static_cast<std::size_t>(
        std::mismatch(found.begin(), found.begin() + got, expected.begin()).first - found.begin());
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
