// The conversion pass: one old-format data base file into a new-format one.
#pragma once

#include <string_view>

#include "services/console/console.h"
#include "services/files/dos_path.h"
#include "services/files/record_file.h"

namespace qf {

struct NewCatchRecord;

// The files of one conversion, held from the check until the pass closes
// them: the log, open and locked since the check opened it (the backup once
// renamed), and the destination, examined and locked before anything is
// renamed.
struct ConversionFiles {
  RecordFile log;
  RecordFile destination;
  FileIdentity judged;        // the log as the check found it (the rename's own touch taken in)
  bool recordWritten = false;  // the pass has written a record
};

// Examines the destination before anything is renamed (see holdDestination)
// and holds it. An existing file is replaced only when nothing can be lost
// by it: when it is a prefix of the records converting the log writes
// (records alike in what they hold, as conversion_match.h compares them), a
// zero tail allowed up to the whole conversion's length; anything else, and
// unread any file longer than the whole conversion, holds what this run
// cannot make again (80 at create), and is left as it is. The file must
// stand as it stood before the comparison read it (else 80, changed since it
// was examined): that standing is the one the look before its emptying
// compares with.
void prepareDestination(ConversionFiles& files, const DosPath& destinationPath);

constexpr int kRecordPauseMs = 500;

// Reads the held log, renamed to sourcePath, as 410-byte records; it must
// still be the file judged (the same length and times, else 032 at open).
// Prepares the destination unless that was done, then empties the held
// file or creates a new one. Each old record is converted, shown on a
// screen of its own with a yellow progress line, paused on for pauseMs
// milliseconds (half a second unless asked otherwise)
// and written as record k of the destination, k counting from 0. The log is
// looked at afresh before each record and before it is closed: a log that
// changed stops the pass (032 at read). Both files are closed at the end.
// Any file failure stops the program; what was written stays. A pending
// stop creates nothing.
void convertRecords(Console& console, ConversionFiles& files, const DosPath& sourcePath,
                    const DosPath& destinationPath, std::string_view displayName,
                    int pauseMs = kRecordPauseMs);

// The record screen: each labelled field's label right-aligned in 28
// columns, then its value, one line each. Values are shown as glyphs only:
// a byte of the file never rings the bell or moves the cursor.
void showRecord(Console& console, const NewCatchRecord& record);

}  // namespace qf
