/*
 * Reads and writes fixed-size records at a byte position kept in RecordFile, turning host failures
 * into DOS numbers. openExisting and createEmpty reset the object, resolve the DOS path to a host
 * entry and record the identity of what was opened; seeks, reads and writes then work from
 * position. Reads go to the system directly or through the ahead block, which a write empties.
 * closeFile uses the written flag to decide whether to flush the file and check its name.
 */
#include "services/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/drive_folder.h"

namespace qf {
namespace {

// Opens the entry for reading and writing; only plain files are record
// files (a folder is access denied, and so is a device or pipe, which could
// otherwise block the program). st receives what the open file is.
int openEntry(const DriveDir& dir, const std::string& hostName, int& fd, struct stat& st) {
  // O_NONBLOCK keeps the open from hanging on a pipe before fstat can reject it; it is cleared
  // again once the entry proves to be a plain file.
  fd = ::openat(dir.fd, hostName.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return dosErrorFromErrno(errno);
  int status = 0;
  if (::fstat(fd, &st) != 0) status = kGeneralFailure;
  else if (!S_ISREG(st.st_mode)) status = kAccessDenied;
  if (status != 0) {
    ::close(fd);
    // fd is the caller's file.fd, so it must not keep a closed descriptor that the destructor
    // would close again.
    fd = -1;
    return status;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// The path outlives closeFile, so a call on a closed file can still name it in the message.
void requireOpen(const RecordFile& file, std::string_view operation) {
  if (file.fd < 0) fatalIoStop(kFileNotOpen, operation, file.path.text());
}

// Fills the read-ahead block from the current position. Returns 0, or the
// failure number of a read that found nothing at all.
int fillAhead(RecordFile& file) {
  file.aheadStart = file.position;
  file.aheadSize = 0;
  while (file.aheadSize < file.ahead.size()) {
    ssize_t n = ::pread(file.fd, file.ahead.data() + file.aheadSize, file.ahead.size() - file.aheadSize,
                        static_cast<off_t>(file.aheadStart + static_cast<std::int64_t>(file.aheadSize)));
    if (n < 0 && errno == EINTR) continue;
    // A failure after some bytes is held back and those bytes are kept; a record cut off by it
    // then comes out as a short read.
    if (n < 0) return file.aheadSize == 0 ? dosErrorFromErrno(errno) : 0;
    if (n == 0) break;
    file.aheadSize += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads one record straight from the system.
int readDirect(RecordFile& file, std::uint8_t* buffer) {
  std::size_t got = 0;
  while (got < file.recordSize) {
    ssize_t n = ::pread(file.fd, buffer + got, file.recordSize - got,
                        static_cast<off_t>(file.position + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dosErrorFromErrno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A short read still moves the position: with 100-byte records in a 250-byte file, reading at
  // 200 returns kShortRead and leaves it at 250. A failed read leaves it where it was.
  file.position += static_cast<std::int64_t>(got);
  return got == file.recordSize ? 0 : kShortRead;
}

// The block is refilled from the current position whenever the whole record is not inside it. With
// 100-byte records the 65536-byte block holds 655 of them; the next, at 65500 to 65600, crosses
// its end, so a new block starts at 65500.
int readFully(RecordFile& file, std::uint8_t* buffer) {
  if (file.reading == Reading::direct) return readDirect(file, buffer);
  auto inAhead = [&] {
    return file.position >= file.aheadStart &&
           file.position + static_cast<std::int64_t>(file.recordSize) <=
               file.aheadStart + static_cast<std::int64_t>(file.aheadSize);
  };
  if (!inAhead()) {
    int status = fillAhead(file);
    if (status != 0) return status;
  }
  std::size_t offset = static_cast<std::size_t>(file.position - file.aheadStart);
  std::size_t available = std::min(file.recordSize, file.aheadSize - std::min(offset, file.aheadSize));
  std::memcpy(buffer, file.ahead.data() + offset, available);
  file.position += static_cast<std::int64_t>(available);
  return available == file.recordSize ? 0 : kShortRead;
}

// A record file about to be opened: nothing read, nothing written.
void reset(RecordFile& file, std::size_t recordSize, const DosPath& path, Reading reading) {
  // A file still open here is closed without a flush or a name check; closeFile must come first if
  // its writes are to be confirmed.
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.recordSize = recordSize;
  file.reading = reading;
  file.position = 0;
  file.length = 0;
  file.written = false;
  file.path = path;
  file.opened = FileIdentity{};
  file.aheadStart = 0;
  file.aheadSize = 0;
}

// A record file just opened: it is what st says.
void opened(RecordFile& file, const struct stat& st) {
  file.opened = identityOf(st);
  file.length = file.opened.length;
}

// EFBIG reaches the write as an error because installSignalHandlers ignores SIGXFSZ.
bool isNoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Whether the file's DOS name still leads to the open file fd.
bool stillNamed(const DosPath& path, int fd) {
  // The path is resolved afresh and compared by device and inode, so a file replaced under the
  // same name is noticed. A name that no longer resolves counts as lost.
  DriveDir dir;
  std::string hostName;
  if (resolvePath(path, dir, hostName) != 0) return false;
  struct stat byName {}, open {};
  if (::fstatat(dir.fd, hostName.c_str(), &byName, 0) != 0 || ::fstat(fd, &open) != 0) return false;
  return identityOf(byName).sameFile(identityOf(open));
}

}  // namespace

RecordFile::~RecordFile() {
  if (fd >= 0) ::close(fd);
}

void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize, Reading reading,
                  const FoundEntry* found) {
  reset(file, recordSize, path, reading);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  int status;
  if (found != nullptr) {
    // The search has already found the host name, so only the drive is opened. A name shared by
    // several host entries is refused, since it does not say which one is meant.
    status = openDrive(path.drive, dir);
    if (status == 0 && found->sharedBy > 1) status = kAccessDenied;
    hostName = found->hostName;
  } else {
    status = resolvePath(path, dir, hostName);
  }
  if (status == 0) status = openEntry(dir, hostName, file.fd, st);
  if (status != 0) fatalIoStop(status, "open", file.path.text());
  opened(file, st);
}

void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize, const RecordFile* other) {
  reset(file, recordSize, path, Reading::direct);
  DriveDir dir;
  std::string hostName;
  struct stat st {};
  int status = resolvePath(path, dir, hostName);
  if (status == 0) {
    status = openEntry(dir, hostName, file.fd, st);
    // Compared before anything is truncated.
    bool inUse = other != nullptr && other->fd >= 0 && identityOf(st).sameFile(other->opened);
    // The entry was opened without O_TRUNC so that these checks can refuse it with its bytes still
    // there.
    if (status == 0 && (inUse || st.st_nlink > 1)) status = kSharingViolation;
    if (status == 0 && ::ftruncate(file.fd, 0) != 0) status = dosErrorFromErrno(errno);
  } else if (status == kFileNotFound) {
    std::string newName = canonicalDosName(path.name);
    // O_EXCL makes an entry that appeared since the lookup a failure instead of opening it
    // unchecked.
    file.fd = ::openat(dir.fd, newName.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    status = file.fd < 0 ? dosErrorFromErrno(errno) : 0;
  }
  // Looked up again because the earlier st predates the truncation and a new file has none yet;
  // opened takes the length from it.
  if (status == 0 && ::fstat(file.fd, &st) != 0) status = kGeneralFailure;
  if (status == 0) status = syncFolder(dir);
  if (status != 0) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    fatalIoStop(status, "create", file.path.text());
  }
  opened(file, st);
  // Set before any record is written, so that even an empty new file is flushed and checked at
  // close.
  file.written = true;
}

void seekRecord(RecordFile& file, std::int64_t record) {
  requireOpen(file, "seek");
  if (record < 0) fatalIoStop(kGeneralFailure, "seek", file.path.text());
  // Record 3 of 128 bytes starts at 384. No upper limit is applied: a read past the end gives a
  // short read.
  file.position = record * static_cast<std::int64_t>(file.recordSize);
}

void readRecord(RecordFile& file, std::uint8_t* buffer) {
  requireOpen(file, "read");
  int status = readFully(file, buffer);
  if (status != 0) fatalIoStop(status, "read", file.path.text());
}

int readRecordStatus(RecordFile& file, std::uint8_t* buffer) {
  if (file.fd < 0) return kFileNotOpen;
  return readFully(file, buffer);
}

void writeRecord(RecordFile& file, const std::uint8_t* buffer) {
  requireOpen(file, "write");
  file.aheadSize = 0;  // what was read ahead may be stale now
  std::size_t done = 0;
  int status = 0;
  while (done < file.recordSize) {
    ssize_t n = ::pwrite(file.fd, buffer + done, file.recordSize - done,
                         static_cast<off_t>(file.position + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a short write, as retrying it could loop forever.
    if (n <= 0) {
      status = n < 0 && !isNoRoom(errno) ? dosErrorFromErrno(errno) : kShortWrite;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Set even after a failure, since part of the record may have landed.
  file.written = true;
  // Only a write that began at or past the old end is cut back; truncating after a failed
  // overwrite would lose the records behind it.
  if (status != 0) {
    // Take back the part of the record that did land past the old end.
    if (done > 0 && file.position >= file.length)
      (void)!::ftruncate(file.fd, static_cast<off_t>(file.position));
    fatalIoStop(status, "write", file.path.text());
  }
  file.position += static_cast<std::int64_t>(done);
  file.length = std::max(file.length, file.position);
}

std::int64_t fileLength(RecordFile& file) {
  requireOpen(file, "size");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) fatalIoStop(kGeneralFailure, "size", file.path.text());
  // This also refreshes the length atEnd compares with, so recordCount does too.
  file.length = st.st_size;
  return file.length;
}

std::int64_t recordCount(RecordFile& file) {
  // Division drops a partial last record: 250 bytes of 100-byte records count as 2. recordSize
  // must not be zero.
  return fileLength(file) / static_cast<std::int64_t>(file.recordSize);
}

bool atEnd(const RecordFile& file) {
  requireOpen(file, "size");
  return file.position >= file.length;
}

void closeFile(RecordFile& file) {
  requireOpen(file, "close");
  int fd = file.fd;
  // Cleared before anything can throw, so the destructor does not close the descriptor a second
  // time.
  file.fd = -1;
  int status = 0;
  // The flush and the name check need the descriptor, so they come before the close, which is made
  // even when they fail. The first failure is the one reported.
  if (file.written && (::fsync(fd) != 0 || !stillNamed(file.path, fd))) status = kGeneralFailure;
  // On Linux an interrupted close has already released the descriptor, so EINTR is no failure and
  // is not retried.
  if (::close(fd) != 0 && status == 0 && errno != EINTR) status = dosErrorFromErrno(errno);
  if (status != 0) fatalIoStop(status, "close", file.path.text());
}

}  // namespace qf
