// The one way a whole file is read through: a block of whole records at a
// time, each block read from a record's start, so that a record never lies
// across two blocks. The integrity check, the conversion's read-ahead, the
// comparison with a conversion, --status, --restore and --export all read
// so, each with the block size that suits it.
//
// A block's bytes are made when it is shaped and kept, never cleared, for
// every file read through it: a command that reads many files makes them
// once. The stop is looked for before each block, and a block is never
// larger than kStopSpan, so a stop is never more than a MiB of reading away.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "services/files/dos_error.h"

namespace qf {

// The most bytes read between two looks for a stop.
constexpr std::size_t kStopSpan = 1024 * 1024;

// The whole records of recordSize a block of blockBytes holds: one at least,
// and no more than kStopSpan holds (a record larger than that alone).
constexpr std::size_t recordsPerBlock(std::size_t recordSize, std::size_t blockBytes) {
  if (recordSize == 0) return 1;
  std::size_t most = blockBytes < kStopSpan ? blockBytes : kStopSpan;
  return most < recordSize ? 1 : most / recordSize;
}

// What a file ending before the bytes asked for gives.
inline IoFailure endsInTheRecord() { return {kShortRead, "ends before the end of the record"}; }

// A block's bytes start on a page, as the page cache's own pages do: the
// system copies a read into them the fastest so.
constexpr std::size_t kBlockAlignment = 4096;

// A block's bytes are pages of their own, mapped from the system and given
// back to it when let go. From the allocator's heap, blocks made and let
// go log after log (each log's files have blocks of their own) left it
// strewn with pieces that stayed resident: 2 MiB more for a hundred logs.
struct BlockBytesFree {
  std::size_t size = 0;  // of the mapping
  void operator()(std::uint8_t* bytes) const;
};

struct RecordBlock {
  std::size_t recordSize = 0;
  std::size_t capacity = 0;  // the bytes of the whole records a read fills at most
  // capacity bytes, then the slack asked for (readable, never read into).
  std::unique_ptr<std::uint8_t[], BlockBytesFree> bytes;
  std::size_t made = 0;      // bytes allocated
  std::int64_t start = 0;    // the block holds the file's bytes [start, start + size)
  std::size_t size = 0;
};

// The fewest whole records of recordSize that hold blockBytes at least: a
// block of them is never read in smaller pieces than blockBytes (one record
// at least, and no more than kStopSpan holds).
constexpr std::size_t recordsReaching(std::size_t recordSize, std::size_t blockBytes) {
  std::size_t most = recordsPerBlock(recordSize, kStopSpan);
  std::size_t reaching = recordSize == 0 ? 1 : (blockBytes + recordSize - 1) / recordSize;
  return std::clamp<std::size_t>(reaching, 1, most);
}

// Shapes the block for as many whole records of recordSize as blockBytes
// holds (recordsPerBlock), with slack bytes past them that a reader may
// look at; its bytes are made afresh only when they must grow (makeBytes).
// It then holds nothing.
void shapeBlock(RecordBlock& block, std::size_t recordSize, std::size_t blockBytes, std::size_t slack = 0);

// Makes the block's bytes at least bytes long, afresh only when they must
// grow; what they held is then gone.
void makeBytes(RecordBlock& block, std::size_t bytes);

// Reads up to size bytes at offset into buffer without moving the file
// position; got is how many were read, fewer only at the end of the file or
// before a read that failed. Returns 0, or the failed read's errno (errno
// is left so too). A retry of an interrupted read never outlasts a stop.
int readInto(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset, std::size_t& got);

// As readInto; gives how many bytes were read, or -1 with errno set.
long long readAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset);

// Fills the block with up to most bytes (its capacity at most) of the file
// from byte at on: no failure, its size fewer only at the end of the file;
// or the failure of a read (errno left as it set it), its size the bytes
// read before it.
IoFailure fillBlock(RecordBlock& block, int fd, std::int64_t at, std::size_t most);

// Reads the file's bytes [from, end) through the block (from a record's
// start, for each block to hold whole records): look is called before each
// block (a stop it throws ends the reading), then fn with the block filled; fn returns false once its answer
// is known, and nothing more is read. Returns no failure when every byte
// asked for was read or fn ended it; the failure of a read (fn not called
// with that block); or endsInTheRecord() when the file ends first, fn
// called with the bytes it had, if any.
template <typename Fn, typename Look>
IoFailure readThrough(int fd, RecordBlock& block, std::int64_t from, std::int64_t end, Look look, Fn fn) {
  for (std::int64_t at = from; at < end;) {
    look();
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(block.capacity), end - at));
    IoFailure failure = fillBlock(block, fd, at, want);
    if (failure.number != 0) return failure;
    if (block.size > 0 && !fn(static_cast<const RecordBlock&>(block))) return {};
    if (block.size < want) return endsInTheRecord();
    at += static_cast<std::int64_t>(block.size);
  }
  return {};
}

}  // namespace qf
