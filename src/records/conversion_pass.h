// The conversion pass: one old-format data base file into a new-format one.
#pragma once

#include <functional>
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
  std::int64_t recordsWritten = 0;  // records the pass has written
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

// What a pass shows of its work and how it looks for a stop: started once
// the new file is made, record before each record is written (the record,
// its number from 0, and how many the log holds), look at every point
// where a stop is honoured before anything more is written.
struct PassView {
  // Records converted and written in one go: 1 for a pass that shows each
  // record before it writes it; more for one that shows only its progress
  // (record is then told of the last of each batch). Either way the log is
  // read a block ahead.
  std::size_t batchRecords = 1;
  std::function<void()> renamed;  // for convertLog: the log is its backup now
  std::function<void()> started;
  std::function<void(long long index, long long count, const NewCatchRecord& record)> record;
  std::function<void()> look;
  // When given: written once records are on the new file (how many in all,
  // of how many), flushing before the new file is flushed to disk.
  std::function<void(long long written, long long count)> written = {};
  std::function<void()> flushing = {};
};

// The pass itself, as convertRecords below describes it, shown as view says.
void runPass(ConversionFiles& files, const DosPath& sourcePath, const DosPath& destinationPath,
             const PassView& view);

// The names of one log's conversion: the log, its backup NAME.OLD in the
// same folder, the new file, and the log's own host name, which a stop
// before the first record gives it back (convertLog finds it).
struct ConversionPaths {
  DosPath log, backup, destination;
  std::string logHostName;
};

enum class ConversionEnd { converted, backupNameTaken, renameRefused };

// One log's conversion once the integrity check accepted it (files.log open
// and held, files.judged its standing): the destination examined unless it
// is the log's own entry, a look for a stop (which renames nothing), the
// log renamed to its backup, view.renamed, then the pass (runPass). From
// the rename on, a stop or failure before the first record is written gives
// the log its name back; stopped is told whether it has it before the stop
// travels on. backupNameTaken: an entry has the backup's name, whatever its
// case; renameRefused: the rename failed for another reason (a folder that
// cannot be written, a listing that failed); either way nothing is renamed,
// both files are closed and refusal, when given, is told why. Stops on the
// log carry StopSubject::log, then StopSubject::backup once it is renamed;
// on the new file, StopSubject::newFile (newFolder for its folder's faults).
ConversionEnd convertLog(ConversionFiles& files, ConversionPaths& paths, const PassView& view,
                         const std::function<void(bool putBack)>& stopped, IoFailure* refusal = nullptr);

// After a stop before any record is written: the backup gets the log's own
// host name back, once the entry this run created is gone again. Nothing is
// replaced; when that cannot be done the log stays under its backup name.
// True when the log has its name back. Never stops the program.
bool putBackLog(ConversionFiles& files, const ConversionPaths& paths);

// Lets go of both files as a stop leaves them: what was written stays,
// unflushed, and their locks go.
void releaseFiles(ConversionFiles& files);

constexpr int kRecordPauseMs = 500;

// The view of the program's pass: each record on a screen of its own with
// its yellow progress line, paused on for pauseMs milliseconds; stops
// looked for as Ctrl-Break is.
PassView recordScreens(Console& console, std::string_view displayName, int pauseMs);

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
// stop creates nothing, and a stop noted before a record's write (during
// the emptying of the destination, say) writes nothing more.
void convertRecords(Console& console, ConversionFiles& files, const DosPath& sourcePath,
                    const DosPath& destinationPath, std::string_view displayName,
                    int pauseMs = kRecordPauseMs);

// The record screen: each labelled field's label right-aligned in 28
// columns, then its value, one line each. Values are shown as glyphs only:
// a byte of the file never rings the bell or moves the cursor.
void showRecord(Console& console, const NewCatchRecord& record);

}  // namespace qf
