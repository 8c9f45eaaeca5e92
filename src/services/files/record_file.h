// Fixed-record files on a Linux host, as the DOS programs of the data base
// expect them: open, create, seek, read and write whole records, close.
//
// A failure stops the program (see dos_error.h), except in readRecordStatus,
// which reports it by status.
//
// Durability: closing a file that was written flushes it to disk first, and
// a create flushes its folder, as closing a file on DOS wrote it out. A
// failed flush is a failure of that close (162), and so is a written file
// whose name no longer leads to it when it is closed.
//
// Sharing: a file is in use (32) when a create would truncate a file that is
// open as another record file, or a file that has other names too; when a
// file is not as it was when it was judged (see FileIdentity); and when
// another run holds it. A file opened to be converted, and a destination
// from its examination on (destination_file.h), is held with an exclusive lock (flock) until it
// is closed, so two runs never work on one file. Where the file system has
// no locks, the program goes on without.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/files/dos_error.h"
#include "services/files/dos_path.h"
#include "services/files/file_identity.h"
#include "services/files/record_blocks.h"

namespace qf {

// How an open file is read. A file read straight through once (the check)
// is served from a read-ahead block of whole records, read from the record
// asked for on; a file read record by record while its user watches (the
// pass) reads each record from the system at its turn.
enum class ReadMode { direct, readAhead };

// An open file. Writes go to the system at once, one record each. The
// length the end test uses is the one found at open, grown by writes;
// recordCount and fileLength ask the system afresh.
struct RecordFile {
  // The read-ahead block holds as many whole records as fit in this many
  // bytes (one at least), so that a record never lies across two blocks.
  static constexpr std::size_t kReadAhead = 128 * 1024;

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // A file still open when the program ends early is let go unflushed.
  ~RecordFile();

  int fd = -1;
  bool created = false;       // this run made the file's entry
  DosPath path;               // for messages, and to find the file again
  std::string hostPath;       // the absolute host path path stands for, for messages
  FileIdentity opened;        // the file as it stood when it was opened
  // What a stop on it is about, as its user set it; kept across reopens.
  StopSubject subject = StopSubject::none;

 private:
  // Where the file services stand in the file, theirs alone.
  struct Cursor {
    std::size_t recordSize = 0;
    ReadMode reading = ReadMode::direct;
    std::int64_t position = 0;  // byte position of the next read or write
    std::int64_t length = 0;    // byte length as the end test knows it
    bool written = false;
    // The read-ahead block: shaped when the file is opened to be read
    // ahead, of no capacity for a file read direct.
    RecordBlock ahead;
  } cursor;
  friend Cursor& cursorOf(RecordFile& file);
  friend const Cursor& cursorOf(const RecordFile& file);
};

// The whole records of recordSize a read-ahead block holds.
constexpr std::size_t recordsPerBlock(std::size_t recordSize) {
  return recordsPerBlock(recordSize, RecordFile::kReadAhead);
}

enum class Lock { none, exclusive };

// found, when given, is the host entry a directory search found for the
// path's name: it is opened without looking the name up again. With
// Lock::exclusive a file another run holds is in use (32 at open).
void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize,
                  ReadMode reading = ReadMode::direct, const FoundEntry* found = nullptr,
                  Lock lock = Lock::none);
// The same open file, from now on read as records of recordSize under path
// (the name a rename gave it), from its first record. The name must lead to
// this file (else 032 at open: replaced since it was checked).
void readAs(RecordFile& file, const DosPath& path, std::size_t recordSize, ReadMode reading);

void seekRecord(RecordFile& file, std::int64_t record);
void readRecord(RecordFile& file, std::uint8_t* buffer);
int readRecordStatus(RecordFile& file, std::uint8_t* buffer);
// Reads the records from the position of a file read ahead on without
// copying them: records points at the first in the read-ahead block (valid
// until the file is next read, written, reopened or closed), got is how
// many bytes from it are given, the whole records the block holds, at least
// one; the position moves past them. Returns as readRecordStatus does: 100
// when the file ends in the record at the position (got then the bytes
// before its end); a file read direct has no block to show them in (103).
int viewRecords(RecordFile& file, const std::uint8_t*& records, std::size_t& got);
// A write the disk has no room for is cut back off before the stop, so the
// file never ends in a partial record.
void writeRecord(RecordFile& file, const std::uint8_t* buffer);
// Writes count records from the position in one go, as writeRecord writes
// one; landed is how many whole records of them the file holds, set before
// any stop.
void writeRecords(RecordFile& file, const std::uint8_t* buffer, std::size_t count, std::size_t& landed);
// The byte length as the system has it now, and the whole records in it.
std::int64_t recordCount(RecordFile& file);
std::int64_t fileLength(RecordFile& file);
// How the open file stands now (its length and times as the system has them).
FileIdentity standingNow(RecordFile& file);
bool atEnd(const RecordFile& file);
// Closes the file. A written file is flushed first, and its name must still
// lead to it (a folder removed or a name replaced under the program is 162).
void closeFile(RecordFile& file);

// The file services' own steps on a record file, which the destination's
// (destination_file.h) share; the services' users never call them.
// resetFile: about to be opened, nothing read or written, closed;
// openedAs: just opened, and what st says it is; closeQuietly: let go
// unflushed; stopWith: the run-time stop for a failure of operation on it;
// requireOpen: that stop (103, file not open) unless it is open.
void resetFile(RecordFile& file, std::size_t recordSize, const DosPath& path, ReadMode reading);
void openedAs(RecordFile& file, const struct stat& st);
void closeQuietly(RecordFile& file);
[[noreturn]] void stopWith(const RecordFile& file, const IoFailure& failure, std::string_view operation);
void requireOpen(const RecordFile& file, std::string_view operation);

}  // namespace qf
