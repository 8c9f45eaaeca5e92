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
// directory, the target exists, an ambiguous name); 32 sharing violation
// (the file is in use, see Sharing below); 100 short read;
// 101 short write (disk full, quota, file-size limit); 103 file not open;
// 150 write-protected (read-only file system); 152 drive not ready;
// 162 general failure (I/O error and anything else).
//
// Durability: closing a file that was written flushes it to disk first, and
// a create or rename flushes its folder, as closing a file on DOS wrote it
// out. A failed flush is a failure of that close or rename (162), and so is
// a written file whose name no longer leads to it when it is closed.
//
// Sharing: a file is in use (32) when a create would truncate a file that is
// open as another record file, or a file that has other names too; and when
// a file is not as it was when it was judged (see FileIdentity).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos_path.h"

namespace qf {

// Which file a name led to and how that file stood: its device and inode,
// byte length, and last-modification and change times. Two looks at a file
// that give the same identity saw the same bytes, as far as the system can
// tell.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

// How an open file is read. A file read straight through once (the check)
// is served from a read-ahead block; a file read record by record while its
// user watches (the pass) reads each record from the system at its turn.
enum class Reading { direct, readAhead };

// An open file. Writes go to the system at once, one record each. The
// length the end test uses is the one found at open, grown by writes;
// recordCount and fileLength ask the system afresh.
struct RecordFile {
  static constexpr std::size_t kReadAhead = 64 * 1024;

  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // A file still open when the program ends early is let go unflushed.
  ~RecordFile();

  int fd = -1;
  std::size_t recordSize = 0;
  Reading reading = Reading::direct;
  std::int64_t position = 0;  // byte position of the next read or write
  std::int64_t length = 0;    // byte length as the end test knows it
  bool written = false;
  DosPath path;               // for messages, and to find the file again
  FileIdentity opened;        // the file as it stood when it was opened
  std::int64_t aheadStart = 0;  // the file's bytes [aheadStart, aheadStart + aheadSize)
  std::size_t aheadSize = 0;
  std::array<std::uint8_t, kReadAhead> ahead;
};

// Failure numbers used by name.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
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

void openExisting(RecordFile& file, const DosPath& path, std::size_t recordSize,
                  Reading reading = Reading::direct);
// Creates the file under its upper-case DOS name, or truncates the existing
// entry the name resolves to (following a symlink). An existing file that is
// the open file other, or that has more than one name, is in use (32) and is
// left untouched: truncating it would empty another name's bytes.
void createEmpty(RecordFile& file, const DosPath& path, std::size_t recordSize,
                 const RecordFile* other = nullptr);
void seekRecord(RecordFile& file, std::int64_t record);
void readRecord(RecordFile& file, std::uint8_t* buffer);
int readRecordStatus(RecordFile& file, std::uint8_t* buffer);
// A write the disk has no room for is cut back off before the stop, so the
// file never ends in a partial record.
void writeRecord(RecordFile& file, const std::uint8_t* buffer);
// The byte length as the system has it now, and the whole records in it.
std::int64_t recordCount(RecordFile& file);
std::int64_t fileLength(RecordFile& file);
bool atEnd(const RecordFile& file);
// Closes the file. A written file is flushed first, and its name must still
// lead to it (a folder removed or a name replaced under the program is 162).
void closeFile(RecordFile& file);

// The last-change time of an open file as a DOS packed date-time, in local
// time; a time before 1980 counts as 1980-01-01 00:00:00; 0 when unreadable.
std::int32_t modificationStamp(const RecordFile& file);
std::int32_t packDosStamp(int year, int month, int day, int hour, int minute, int second);

// Renames without ever replacing an existing entry, whatever the case of its
// name. Returns 0 or the failure number of the rename; a rename that was
// made but whose folder flush then fails stops the program (162 at rename).
// judged, when given, is how the check found the file: the rename's own
// touch of the file's change time is taken into it, so that a file still as
// judged stays so.
int renameFile(const DosPath& from, const DosPath& to, FileIdentity* judged = nullptr);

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
