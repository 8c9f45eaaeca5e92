/*
 * Checks reading a file in blocks of whole records, using in-memory files whose every byte follows
 * from its offset, so that a block's content can be judged from its start alone. Tables give the
 * sizes and the range, and the callback handed to readThrough gathers each block's start and size
 * for comparison. The other cases check how many records a block gets, when its bytes are kept,
 * and what a failed read gives back.
 */
#include "services/files/record_blocks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qf {
namespace {

// A file of n bytes, byte k holding k % 251, in memory.
int fileOf(std::size_t n) {
  // The file has no name in any folder and goes with its last descriptor, so the caller must close
  // what it gets.
  int fd = ::memfd_create("blocks", MFD_CLOEXEC);
  std::vector<std::uint8_t> bytes(n);
  // 251 does not divide the block sizes used: byte 1000 holds 247, not 0, so a block read from the
  // wrong offset shows.
  for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(k % 251);
  // The write leaves the descriptor's offset at the end and nothing rewinds it, so the cases pass
  // only if readThrough places its reads itself.
  EXPECT_EQ(::write(fd, bytes.data(), n), static_cast<ssize_t>(n));
  return fd;
}

TEST(RecordBlocks, AFileIsReadInBlocksOfWholeRecordsUntilTheAnswerIsKnown) {
  struct Case {
    const char* what;
    std::size_t fileBytes, recordSize, blockBytes;
    std::int64_t from, end;
    std::size_t blocksWanted;  // fn answers after this many blocks; 0: never
    std::vector<std::pair<std::int64_t, std::size_t>> seen;  // each block's start and size
    // This can exceed the blocks seen: a 1,000-byte file asked for up to 2,500 gives one block but
    // two looks, the second before the read that finds the end.
    int looks;  // for a stop, one before each read
    int result;
  } cases[] = {
      {"whole blocks, the last shorter", 2500, 100, 1050, 0, 2500, 0, {{0, 1000}, {1000, 1000}, {2000, 500}}, 3, 0},
      {"from a record on", 2500, 100, 1000, 300, 2500, 0, {{300, 1000}, {1300, 1000}, {2300, 200}}, 3, 0},
      {"a block smaller than a record holds one", 250, 100, 10, 0, 250, 0, {{0, 100}, {100, 100}, {200, 50}}, 3, 0},
      {"the answer known at the first block", 2500, 100, 1000, 0, 2500, 1, {{0, 1000}}, 1, 0},
      {"nothing past the end asked for is read", 2500, 100, 1000, 0, 1200, 0, {{0, 1000}, {1000, 200}}, 2, 0},
      {"a file that ends first", 1500, 100, 1000, 0, 2500, 0, {{0, 1000}, {1000, 500}}, 2, kShortRead},
      {"a file that ends at a block's end", 1000, 100, 1000, 0, 2500, 0, {{0, 1000}}, 2, kShortRead},
  };
  for (const Case& c : cases) {
    int fd = fileOf(c.fileBytes);
    RecordBlock block;
    shapeBlock(block, c.recordSize, c.blockBytes);
    std::vector<std::pair<std::int64_t, std::size_t>> seen;
    int looks = 0;
    IoFailure failure = readThrough(fd, block, c.from, c.end, [&] { ++looks; }, [&](const RecordBlock& b) {
      seen.emplace_back(b.start, b.size);
      for (std::size_t k = 0; k < b.size; ++k)
        EXPECT_EQ(b.bytes[k], static_cast<std::uint8_t>((b.start + static_cast<std::int64_t>(k)) % 251)) << c.what;
      // True asks for the next block. With blocksWanted 1 the first block makes 1 < 1 false, and
      // the reading ends there without counting as a failure.
      return c.blocksWanted == 0 || seen.size() < c.blocksWanted;
    });
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_EQ(failure.number, c.result) << c.what;
    EXPECT_EQ(looks, c.looks) << c.what;
    ::close(fd);
  }
}

TEST(RecordBlocks, AStopIsNeverMoreThanAMiBAwayAndBytesAreMadeOnlyToGrow) {
  EXPECT_EQ(recordsPerBlock(564, 8 * kStopSpan), kStopSpan / 564);
  EXPECT_EQ(recordsPerBlock(3 * kStopSpan, 4 * kStopSpan), 1u) << "a record larger than the span alone";
  EXPECT_EQ(recordsPerBlock(410, 128 * 1024), 128u * 1024 / 410);
  RecordBlock block;
  shapeBlock(block, 564, 128 * 564, 64);
  const std::uint8_t* made = block.bytes.get();
  EXPECT_EQ(block.capacity, 128u * 564);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made) % 4096, 0u) << "the bytes start on a page";
  // 128 * 410 is 52,480 bytes, which fit in the 72,192 already made. The capacity follows the new
  // shape, not the bytes behind it.
  shapeBlock(block, 410, 128 * 410, 64);
  EXPECT_EQ(block.capacity, 128u * 410);
  EXPECT_EQ(block.bytes.get(), made) << "a smaller shape keeps the bytes made";
}

// A block that must reach a size holds the fewest whole records that do, so
// that it is never read in smaller pieces; a stop is still no more than a
// MiB of reading away.
TEST(RecordBlocks, ABlockThatReachesASizeHoldsTheFewestWholeRecordsThatDo) {
  // 232 records of 564 bytes come to 130,848, short of 131,072, so 233 are needed. Zero bytes
  // still gives one record, and at the span's limit the count is rounded down instead of up.
  struct Case {
    std::size_t recordSize, bytes, records;
  } cases[] = {
      {564, 128 * 1024, 233},  // 131,412 bytes
      {410, 128 * 1024, 320},  // 131,200 bytes
      {4, 128 * 1024, 32768},  // a whole number of records: the size itself
      {564, 564, 1},
      {564, 1, 1},
      {564, 0, 1},
      {564, 8 * kStopSpan, kStopSpan / 564},
      {3 * kStopSpan, 128 * 1024, 1},
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.bytes) + " bytes of " + std::to_string(c.recordSize) + "-byte records";
    EXPECT_EQ(recordsReaching(c.recordSize, c.bytes), c.records) << what;
  }
}

TEST(RecordBlocks, AReadThatFailsIsTheFailureAndFnNeverSeesItsBlock) {
  RecordBlock block;
  shapeBlock(block, 100, 1000);
  bool called = false;
  // Descriptor -1 makes the read fail with EBADF, and errno must still hold that when readThrough
  // returns.
  IoFailure failure = readThrough(-1, block, 0, 500, [] {}, [&](const RecordBlock&) { return called = true; });
  EXPECT_EQ(failure.number, kFileNotOpen);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qf
