// Fixed-record files, directory search, rename and stamps, as the DOS
// programs of the data base expect them, on a Linux host.
//
// Failures come in two modes. Report-by-status calls (readRecordStatus,
// renameFile) return the DOS failure number, 0 for success. Every other
// RecordFile call stops the program on failure: it throws a ProgramEnd
// whose status is the number and whose message reads
//   Runtime error NNN at <operation> <DOS path>.
//
// Numbers: 2 file not found; 3 path not found (no such folder, no drive, not
// a DOS name); 4 too many open files; 5 access denied (permission, a
// directory, the target exists, an ambiguous name); 100 short read;
// 101 short write (disk full, quota, file-size limit); 103 file not open;
// 150 write-protected (read-only file system); 152 drive not ready;
// 162 general failure (I/O error and anything else).
//
// Durability: closing a file that was written flushes it to disk first, and
// a create or rename flushes its folder, as closing a file on DOS wrote it
// out. A failed flush is a failure of that close (162).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos_path.h"

namespace qf {

// An open file. Reads are served from a read-ahead block; the byte length is
// kept here (the program is the file's only user while it is open), so
// neither a record read nor the end test costs a system call most times.
// Writes go to the system at once, one record each.
struct RecordFile {
  static constexpr std::size_t kReadAhead = 64 * 1024;

  int fd = -1;
  std::size_t recordSize = 0;
  std::int64_t position = 0;  // byte position of the next read or write
  std::int64_t length = 0;    // byte length of the file
  bool written = false;
  std::string pathText;       // the DOS path, for messages
  std::int64_t aheadStart = 0;  // the file's bytes [aheadStart, aheadStart + aheadSize)
  std::size_t aheadSize = 0;
  std::array<std::uint8_t, kReadAhead> ahead;
};

// Failure numbers used by name.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kFileNotOpen = 103;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kGeneralFailure = 162;

// Throws the run-time stop for a failure of operation on path.
[[noreturn]] void fatalIoStop(int number, std::string_view operation, std::string_view path);

// The DOS number for a host errno.
int dosErrorFromErrno(int error);

void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize);
// Creates the file under its upper-case DOS name, or truncates the existing
// entry the name resolves to.
void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize);
void seekRecord(RecordFile& file, std::int64_t record);
void readRecord(RecordFile& file, std::uint8_t* buffer);
int readRecordStatus(RecordFile& file, std::uint8_t* buffer);
// A write the disk has no room for is cut back off before the stop, so the
// file never ends in a partial record.
void writeRecord(RecordFile& file, const std::uint8_t* buffer);
std::int64_t recordCount(const RecordFile& file);
std::int64_t fileLength(const RecordFile& file);
bool atEnd(const RecordFile& file);
void closeFile(RecordFile& file);

// The last-change time of an open file as a DOS packed date-time, in local
// time; a time before 1980 counts as 1980-01-01 00:00:00; 0 when unreadable.
std::int32_t modificationStamp(const RecordFile& file);
std::int32_t packDosStamp(int year, int month, int day, int hour, int minute, int second);

// Renames without ever replacing an existing entry, whatever the case of its
// name. Returns 0 or the failure number.
int renameFile(const DosPath& from, const DosPath& to);

// Attribute bits of a directory entry.
constexpr int kAttrReadOnly = 0x01;
constexpr int kAttrHidden = 0x02;
constexpr int kAttrSystem = 0x04;
constexpr int kAttrVolumeLabel = 0x08;
constexpr int kAttrDirectory = 0x10;
constexpr int kAttrArchive = 0x20;
constexpr int kAttrAny = 0x3F;

struct DirSearch {
  std::vector<std::string> names;
  std::size_t next = 0;
};

// The DOS names in the pattern's drive that match its wildcard and whose
// attributes the mask allows, in the host's directory order; a name shared
// by several host entries (differing in case) appears once. Never stops the
// program: a search that cannot be made finds nothing.
bool findFirst(DirSearch& search, const DosPath& pattern, int mask, std::string& name);
bool findNext(DirSearch& search, std::string& name);

}  // namespace qf
