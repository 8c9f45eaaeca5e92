// The integrity check: may the file just chosen be converted?
//
// The file is read through in 564-byte windows (the new record size). It is
//  - possibly converted already when its length is a whole number of new
//    records, every read succeeds and some record carries the new layout's
//    marks (a single space in time, tide, comments2 and comments3);
//  - not compatible, failing that, when its length is not a whole number of
//    old 410-byte records or a read fails;
//  - accepted otherwise, an empty file included.
// A refusal clears rows 24 and 25, rings, warns on row 25 and waits for a
// key. The file is only read.
//
// The file is opened into log with an exclusive lock (another run holding
// it is 032 at open). An accepted file stays open and locked in log, so that
// the pass converts this file and no other; a refused one is closed. log's
// opened identity is the file as it stood when the check opened it. The
// file is read straight through in reads of 128 KiB, each from where the
// last one ended, as cat reads a file (ReadMode::readThrough). A stop
// (Ctrl-Break, a signal) is noticed at every read and ends the program at
// once. The records are tested in place in the block, never copied out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "services/console/console.h"
#include "services/files/record_file.h"

namespace qf {

enum class FileVerdict { accepted, convertedBefore, notCompatible };

// The check's verdict on a file of length bytes: readFailed, a read of a
// window failed; shortTail, the last window was shorter than a new record;
// markedWindow, some whole window carries the new layout's marks.
FileVerdict integrityVerdict(std::int64_t length, bool readFailed, bool shortTail, bool markedWindow);

// Whether any whole 564-byte window of size bytes, from the first, carries
// the new layout's marks; a piece shorter than a window at the end is not
// looked at.
bool anyWindowMarked(const std::uint8_t* bytes, std::size_t size);

// Reads the first length bytes of the open file fd through as the check
// reads them, in blocks of 233 windows (one block, made once for the run),
// a stop looked for before each: marked, whether some whole window carries
// the new layout's marks. The reading ends at the first marked window, or
// with toTheEnd at the end. Returns no failure, the failure of a read, or
// endsInTheRecord() for a file that ends before length.
IoFailure readWindows(int fd, std::int64_t length, bool toTheEnd, bool& marked);

// The first sentence of the check's warning for a file it refuses as not
// compatible.
constexpr std::string_view kNotCompatibleText = "This file is not a QUILLFIN compatible file.";

// The first sentence of the check's warning for a file whose records carry
// the new layout's marks.
constexpr std::string_view kConvertedBeforeText = "This file may have already been converted!";

// Opens the file at path into log and reads it through: the verdict, the
// file left open and locked when it is accepted, else closed. look is
// called once per read-ahead block, to honour a stop.
FileVerdict examineSourceFile(const DosPath& path, RecordFile& log, const std::function<void()>& look);

// True when the file is accepted; found, when given, receives the verdict.
bool checkSourceFile(Console& console, std::string_view sourceDrive, std::string_view selectedName,
                     RecordFile& log, FileVerdict* found = nullptr);

}  // namespace qf
