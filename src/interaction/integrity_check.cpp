/*
 * Judges whether a chosen file may be converted, by looking for the new layout's marks in windows
 * of one new record each. checkSourceFile runs the screen side and hands the reading to
 * examineSourceFile, which gathers three facts for integrityVerdict to weigh. readWindows applies
 * the same test to a descriptor that is already open and gives no verdict.
 */
#include "interaction/integrity_check.h"

#include <string>

#include "records/catch_record.h"
#include "services/files/record_blocks.h"
#include "services/files/record_file.h"
#include "services/process_state.h"

namespace qf {
namespace {

// Leaves the cursor at the start of row 25, where the callers' text then lands.
void clearBottomRows(Console& console) {
  console.moveCursor(1, 24);
  console.clearToLineEnd();
  console.moveCursor(1, 25);
  console.clearToLineEnd();
}

void warn(Console& console, std::string_view text) {
  clearBottomRows(console);
  console.write("\a");
  console.write(text);
  console.readAnyKey();
}

}  // namespace

FileVerdict integrityVerdict(std::int64_t length, bool readFailed, bool shortTail, bool markedWindow) {
  bool wholeOldRecords = length % static_cast<std::int64_t>(kOldRecordSize) == 0;
  // Marks are tested before the old length because a length can fit both layouts: 115620 bytes is
  // 282 records of 410 or 205 of 564.
  if (!readFailed && !shortTail && markedWindow) return FileVerdict::convertedBefore;
  if (readFailed || !wholeOldRecords) return FileVerdict::notCompatible;
  return FileVerdict::accepted;
}

bool anyWindowMarked(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t at = 0; at + kNewRecordSize <= size; at += kNewRecordSize)
    if (bytesLookConverted(bytes + at)) return true;
  return false;
}

IoFailure readWindows(int fd, std::int64_t length, bool toTheEnd, bool& marked) {
  // Shared by all calls and shaped only on the first, so calls must not overlap.
  static RecordBlock block;
  if (block.capacity == 0) shapeBlock(block, kNewRecordSize, 128 * kNewRecordSize);
  marked = false;
  // Returning false from the callback ends the reading; once marked is set, later blocks are read
  // but no longer searched.
  return readThrough(fd, block, 0, length, stopIfSignalled, [&](const RecordBlock& read) {
    marked = marked || anyWindowMarked(read.bytes.get(), read.size);
    return toTheEnd || !marked;
  });
}

FileVerdict examineSourceFile(const DosPath& path, RecordFile& file, const std::function<void()>& look) {
  openExisting(file, path, kNewRecordSize, ReadMode::readAhead, nullptr, Lock::exclusive);
  const FileIdentity& judged = file.opened;
  bool readFailed = false;   // a read error, not just the short tail of an old file
  bool shortTail = false;    // the length is not a whole number of new records
  bool convertedBefore = false;
  for (long long n = 0; !atEnd(file);) {
    // A stop, and what the terminal sent meanwhile (keys, a resize, a
    // hang-up), are looked for once per read-ahead block, not per record.
    look();
    seekRecord(file, n);
    const std::uint8_t* records = nullptr;
    std::size_t got = 0;
    int status = viewRecords(file, records, got);
    // Kept apart from a read error, since a sound old file often ends inside a window: one
    // 410-byte record gives a short read, yet 410 % 410 is 0 and it is accepted.
    if (status == kShortRead) {
      shortTail = true;
    } else if (status != 0) {
      readFailed = true;
    } else if (anyWindowMarked(records, got)) {
      convertedBefore = true;
    }
    // A record that cannot be read is passed over like any other.
    n += status == 0 ? static_cast<long long>(got / kNewRecordSize) : 1;
  }
  FileVerdict verdict = integrityVerdict(judged.length, readFailed, shortTail, convertedBefore);
  if (verdict != FileVerdict::accepted) closeFile(file);
  return verdict;
}

bool checkSourceFile(Console& console, std::string_view sourceDrive, std::string_view selectedName,
                     RecordFile& file, FileVerdict* found) {
  clearBottomRows(console);
  console.write("Please wait...checking file integrity.");
  console.present();
  FileVerdict verdict = examineSourceFile(DosPath{std::string(sourceDrive), std::string(selectedName)}, file,
                                          [&] { console.checkBreak(); });
  if (found != nullptr) *found = verdict;
  // The wait for a key in warn keeps the warning readable, as chooseFile clears the screen on its
  // next turn.
  switch (verdict) {
    case FileVerdict::convertedBefore:
      warn(console, std::string(kConvertedBeforeText) + " Press any key to select another");
      break;
    case FileVerdict::notCompatible:
      warn(console, std::string(kNotCompatibleText) + " Press any key to select another");
      break;
    case FileVerdict::accepted:
      break;
  }
  return verdict == FileVerdict::accepted;
}

}  // namespace qf
