/*
 * Reads files by position into page mappings that are reused from file to file. Shaping sets how
 * many whole records fit and grows the mapping if needed; filling then runs one loop that gathers
 * short reads until the request is met, the file ends or a read fails. A block must be shaped
 * before it is filled, as filling never allocates.
 */
#include "services/files/record_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "services/process_state.h"

namespace qf {

void shapeBlock(RecordBlock& block, std::size_t recordSize, std::size_t blockBytes, std::size_t slack) {
  block.recordSize = recordSize;
  // Records of 100 bytes with blockBytes 4096 give 40 records, so capacity is 4000.
  block.capacity = recordsPerBlock(recordSize, blockBytes) * recordSize;
  block.start = 0;
  block.size = 0;
  makeBytes(block, block.capacity + slack);
}

void BlockBytesFree::operator()(std::uint8_t* bytes) const { ::munmap(bytes, size); }

void makeBytes(RecordBlock& block, std::size_t bytes) {
  if (bytes <= block.made) return;
  // The old mapping goes first, so the two never coexist; made is zeroed in case mmap fails.
  block.bytes.reset();
  block.made = 0;
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  block.bytes = std::unique_ptr<std::uint8_t[], BlockBytesFree>(static_cast<std::uint8_t*>(pages), {bytes});
  block.made = bytes;
}

int readInto(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n =
        ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) {
      stopIfSignalled();  // a retry never outlasts a stop
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

long long readAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  return readInto(fd, buffer, size, offset, got) != 0 ? -1 : static_cast<long long>(got);
}

IoFailure fillBlock(RecordBlock& block, int fd, std::int64_t at, std::size_t most) {
  block.start = at;
  int error = readInto(fd, block.bytes.get(), std::min(most, block.capacity), at, block.size);
  if (error == 0) return {};
  IoFailure failure = hostFailure(error);
  // Set again because the call above may have changed it.
  errno = error;
  return failure;
}

}  // namespace qf
