#include "services/files/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/files/drive_folder.h"
#include "services/process_state.h"

namespace qf {

RecordFile::Cursor& cursorOf(RecordFile& file) { return file.cursor; }
const RecordFile::Cursor& cursorOf(const RecordFile& file) { return file.cursor; }
namespace {

// Fills the read-ahead block from the current position. Returns no failure,
// or that of a read that found nothing at all.
IoFailure fillAhead(RecordFile& file) {
  auto& cursor = cursorOf(file);
  IoFailure failure = fillBlock(cursor.ahead, file.fd, cursor.position, cursor.ahead.capacity);
  return cursor.ahead.size == 0 ? failure : IoFailure{};
}

// Up to most records from the position on, in the read-ahead block: the
// block is read afresh from the position when it does not hold the whole
// record there. got is the bytes given: whole records, or the piece of one
// the file ends in.
IoFailure viewAhead(RecordFile& file, std::size_t most, const std::uint8_t*& records, std::size_t& got) {
  auto& cursor = cursorOf(file);
  RecordBlock& ahead = cursor.ahead;
  auto wholeAhead = [&] {
    std::int64_t left = ahead.start + static_cast<std::int64_t>(ahead.size) - cursor.position;
    if (cursor.position < ahead.start || left <= 0) return std::size_t{0};
    return std::min(most, static_cast<std::size_t>(left) / cursor.recordSize);
  };
  std::size_t whole = wholeAhead();
  if (whole == 0) {
    IoFailure failure = fillAhead(file);
    if (failure.number != 0) return failure;
    whole = wholeAhead();
  }
  std::size_t offset = static_cast<std::size_t>(cursor.position - ahead.start);
  got = whole > 0 ? whole * cursor.recordSize : ahead.size - std::min(offset, ahead.size);
  records = ahead.bytes.get() + offset;
  cursor.position += static_cast<std::int64_t>(got);
  return whole > 0 ? IoFailure{} : endsInTheRecord();
}

// Reads one record straight from the system.
IoFailure readDirect(RecordFile& file, std::uint8_t* buffer) {
  auto& cursor = cursorOf(file);
  std::size_t got = 0;
  if (int error = readInto(file.fd, buffer, cursor.recordSize, cursor.position, got); error != 0)
    return hostFailure(error);
  cursor.position += static_cast<std::int64_t>(got);
  return got == cursor.recordSize ? IoFailure{} : endsInTheRecord();
}

IoFailure readFully(RecordFile& file, std::uint8_t* buffer) {
  if (cursorOf(file).reading == ReadMode::direct) return readDirect(file, buffer);
  const std::uint8_t* record = nullptr;
  std::size_t got = 0;
  IoFailure failure = viewAhead(file, 1, record, got);
  if (got > 0) std::memcpy(buffer, record, got);
  return failure;
}

// Reads from the first record on, as reading says: a file read ahead gets
// its block, of whole records, and a file read direct has none.
void startReading(RecordFile& file, std::size_t recordSize, ReadMode reading) {
  auto& cursor = cursorOf(file);
  cursor.recordSize = recordSize;
  cursor.reading = reading;
  cursor.position = 0;
  if (reading == ReadMode::readAhead) {
    shapeBlock(cursor.ahead, recordSize, RecordFile::kReadAhead);
  } else {
    cursor.ahead.capacity = 0;
    cursor.ahead.size = 0;
  }
}

// No failure when the file's DOS name still leads to the open file fd; else
// why it does not.
IoFailure stillNamed(const DosPath& path, int fd) {
  DriveDir dir;
  std::string hostName;
  IoFailure failure = resolvePath(path, dir, hostName);
  if (failure.number == kPathNotFound) return {kGeneralFailure, "its folder is gone", ENOENT, true};
  struct stat byName {}, open {};
  if (failure.number != 0 || ::fstatat(dir.fd, hostName.c_str(), &byName, 0) != 0 ||
      ::fstat(fd, &open) != 0 || !identityOf(byName).sameFile(identityOf(open)))
    return {kGeneralFailure, "its name no longer leads to this file"};
  return {};
}

}  // namespace

void closeQuietly(RecordFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

[[noreturn]] void stopWith(const RecordFile& file, const IoFailure& failure, std::string_view operation) {
  fatalIoStop(failure, operation, file.path.text(), file.hostPath, file.subject);
}

void requireOpen(const RecordFile& file, std::string_view operation) {
  if (file.fd < 0) stopWith(file, {kFileNotOpen, "file not open"}, operation);
}

void resetFile(RecordFile& file, std::size_t recordSize, const DosPath& path, ReadMode reading) {
  auto& cursor = cursorOf(file);
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  startReading(file, recordSize, reading);
  cursor.length = 0;
  cursor.written = false;
  file.created = false;
  file.path = path;
  file.hostPath.clear();
  file.opened = FileIdentity{};
}

void openedAs(RecordFile& file, const struct stat& st) {
  file.opened = identityOf(st);
  cursorOf(file).length = file.opened.length;
}

RecordFile::~RecordFile() {
  if (fd >= 0) ::close(fd);
}

void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize, ReadMode reading,
                  const FoundEntry* found, Lock lock) {
  resetFile(file, recordSize, path, reading);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  IoFailure failure;
  if (found != nullptr) {
    failure = openDrive(path.drive, dir);
    hostName = found->hostName;
    // A name several entries share is refused as a look-up refuses it.
    if (failure.number == 0 && found->sharedBy > 1) failure = resolveEntry(dir, path.name, hostName);
  } else {
    failure = resolvePath(path, dir, hostName);
  }
  file.hostPath = hostPathOf(dir, hostName.empty() ? path.name : hostName);
  if (failure.number == 0)
    failure = openPlainFile(dir, hostName, OpenFor::readingAndWriting, Links::followed, file.fd, st);
  if (failure.number == 0 && lock == Lock::exclusive) failure = lockExclusive(file.fd);
  if (failure.number != 0) {
    closeQuietly(file);
    stopWith(file, failure, "open");
  }
  openedAs(file, st);
}

void readAs(RecordFile& file, const DosPath& path, std::size_t recordSize, ReadMode reading) {
  requireOpen(file, "open");
  file.path = path;
  startReading(file, recordSize, reading);
  DriveDir dir;
  std::string hostName;
  IoFailure failure = resolvePath(path, dir, hostName);
  file.hostPath = hostPathOf(dir, hostName.empty() ? path.name : hostName);
  // The name must lead to this file: its bytes are what the name keeps.
  struct stat byName {}, open {};
  if (failure.number == 0 && (::fstatat(dir.fd, hostName.c_str(), &byName, 0) != 0 || ::fstat(file.fd, &open) != 0))
    failure = hostFailure(errno);
  else if (failure.number == 0 && !identityOf(byName).sameFile(identityOf(open)))
    failure = {kSharingViolation, "replaced since it was checked"};
  if (failure.number != 0) stopWith(file, failure, "open");
}

void seekRecord(RecordFile& file, std::int64_t record) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "seek");
  if (record < 0) stopWith(file, {kGeneralFailure, "a record number below zero"}, "seek");
  cursor.position = record * static_cast<std::int64_t>(cursor.recordSize);
}

void readRecord(RecordFile& file, std::uint8_t* buffer) {
  requireOpen(file, "read");
  IoFailure failure = readFully(file, buffer);
  if (failure.number != 0) stopWith(file, failure, "read");
}

int readRecordStatus(RecordFile& file, std::uint8_t* buffer) {
  if (file.fd < 0) return kFileNotOpen;
  return readFully(file, buffer).number;
}

int viewRecords(RecordFile& file, const std::uint8_t*& records, std::size_t& got) {
  auto& cursor = cursorOf(file);
  records = nullptr;
  got = 0;
  if (file.fd < 0 || cursor.ahead.capacity == 0) return kFileNotOpen;
  return viewAhead(file, recordsPerBlock(cursor.recordSize), records, got).number;
}

void writeRecord(RecordFile& file, const std::uint8_t* buffer) {
  std::size_t landed = 0;
  writeRecords(file, buffer, 1, landed);
}

void writeRecords(RecordFile& file, const std::uint8_t* buffer, std::size_t count, std::size_t& landed) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "write");
  cursor.ahead.size = 0;  // what was read ahead may be stale now
  const std::size_t size = count * cursor.recordSize;
  std::size_t done = 0;
  // Takes back the part of a record that did land past the old end, so
  // the file never ends in a partial record; the whole records before it
  // stay.
  auto takeBack = [&] {
    std::size_t whole = done / cursor.recordSize * cursor.recordSize;
    if (done > whole && cursor.position + static_cast<std::int64_t>(whole) >= cursor.length)
      (void)!::ftruncate(file.fd, static_cast<off_t>(cursor.position + static_cast<std::int64_t>(whole)));
    done = whole;
    landed = whole / cursor.recordSize;
  };
  IoFailure failure;
  while (done < size) {
    ssize_t n = ::pwrite(file.fd, buffer + done, size - done,
                         static_cast<off_t>(cursor.position + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) {
      if (stopSignalled()) {  // a retry never outlasts a stop
        takeBack();
        stopIfSignalled();
      }
      continue;
    }
    if (n < 0) failure = hostFailure(errno);  // no room (ENOSPC, EDQUOT, EFBIG) is a short write
    if (n == 0) failure = {kShortWrite, "no byte written"};
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  cursor.written = true;
  if (failure.number != 0) {
    takeBack();
    cursor.position += static_cast<std::int64_t>(done);
    cursor.length = std::max(cursor.length, cursor.position);
    stopWith(file, failure, "write");
  }
  cursor.position += static_cast<std::int64_t>(done);
  cursor.length = std::max(cursor.length, cursor.position);
  landed = count;
}

std::int64_t fileLength(RecordFile& file) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "size");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) stopWith(file, {kGeneralFailure, std::strerror(errno)}, "size");
  cursor.length = st.st_size;
  return cursor.length;
}

FileIdentity standingNow(RecordFile& file) {
  requireOpen(file, "size");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) stopWith(file, {kGeneralFailure, std::strerror(errno)}, "size");
  cursorOf(file).length = st.st_size;
  return identityOf(st);
}

std::int64_t recordCount(RecordFile& file) {
  return fileLength(file) / static_cast<std::int64_t>(cursorOf(file).recordSize);
}

bool atEnd(const RecordFile& file) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "size");
  return cursor.position >= cursor.length;
}

void closeFile(RecordFile& file) {
  auto& cursor = cursorOf(file);
  requireOpen(file, "close");
  int fd = file.fd;
  file.fd = -1;
  IoFailure failure;
  if (cursor.written && ::fsync(fd) != 0) failure = {kGeneralFailure, std::strerror(errno), errno};
  else if (cursor.written) failure = stillNamed(file.path, fd);
  if (::close(fd) != 0 && failure.number == 0 && errno != EINTR) failure = hostFailure(errno);
  if (failure.number != 0) stopWith(file, failure, "close");
}

}  // namespace qf
