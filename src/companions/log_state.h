// How a log stands after a conversion, as every companion command judges
// it: FOLDER's backup NAME.OLD against its new file NAME.DAT, compared with
// the records converting the backup writes (see conversion_match.h).
//
// The new file judged is FOLDER's NAME.DAT when FOLDER holds one (the
// conversion made it next to its backup, or it stands where the backup
// would be named back), else NEWFOLDER's. Files are opened for reading
// only; the new file's name is never followed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/conversion_match.h"
#include "services/files/host_folder.h"

namespace qf {

enum class LogState {
  converted,          // the new file is exactly the conversion of the backup
  usedSince,          // the whole conversion, then whole new-layout records added
  partial,            // a shorter prefix of the conversion, a zero tail allowed up to its length
  differs,            // anything else in the new file
  notConverted,       // a backup without a new file
  oldLayout,          // a NAME.DAT, accepted by the integrity check, without a backup
  newLayout,          // a NAME.DAT of whole new-layout records without a backup to compare with
  notCatchLog,        // a .DAT of neither layout: no whole number of old records, nor of new ones
  convertingNow,      // another run holds the log, the backup or the new file
  ambiguousName,      // two host files for the backup's, the log's or the new file's name
  newFileIsLink,      // the new file's name is a symbolic link
  newFileNotPlain,    // the new file's name is a folder, a device or a pipe
  unreadable,         // the log without a backup, or the backup, cannot be opened or read
  newFileUnreadable,  // the new file cannot be opened
  notComparable,      // a read failed while the new file was compared with the backup
  notAFile,           // a .DAT that is a folder, a FIFO, a device, or a link to no plain file
  notDosName,         // a .DAT whose name is not a DOS name
  backupNotDosName,   // a .OLD whose name is not a DOS name
};

struct LogStanding {
  // The log's DOS name, NAME.DAT; of a name that is not a DOS name, the host
  // entry's own (raw bytes, to print escaped).
  std::string name;
  LogState state = LogState::notConverted;
  ConversionMatch match;  // for converted, usedSince, partial and differs
  std::string hostPath;   // the file the state speaks of: the new file, else the backup or log
  std::int64_t length = 0;  // of a .DAT without a backup judged by its bytes: its length then
  std::string what;         // of notAFile: what the entry is ("a folder")
  // The failure the judgement met, where it met one: of unreadable,
  // newFileUnreadable, notComparable, newFileIsLink, newFileNotPlain,
  // ambiguousName and convertingNow, the file services' own refusal (a
  // name two host files share, a lock another run holds, ...), its DOS
  // file name and operation ("open", "read"): the stop a command that
  // cannot go on gives.
  IoFailure failure;
  std::string failedName, operation;
};

// The state a comparison of a new file with its backup's conversion gives:
// converted, usedSince, partial or differs.
LogState stateOfMatch(const ConversionMatch& match);
// 1234567 as "1,234,567".
std::string withCommas(std::uint64_t n);
// "1 record", "300 records".
std::string recordsText(std::int64_t n);
// A state line's words after the name: "converted: 300 of 300 records".
std::string stateText(const LogStanding& standing);
// Nothing more to do for the log: converted, used since, or a new-layout
// log without a backup to compare with.
bool settled(LogState state);
// The run-time stop for the failure the standing met (a file it could not
// open or read, a name two host files share, a file another run holds), as
// a command that cannot go on gives it: "Runtime error 005 at open
// CATCH91.OLD." and its host line.
ProgramEnd stopOf(const LogStanding& standing);
// Putting the backup back loses nothing: no new file, or one that a
// conversion of the backup makes again (partial or converted).
bool restorable(LogState state);

// The two folders a companion command works on, open and scanned.
struct LogFolders {
  DriveDir folder, newFolder;
  FolderNames names, newNames;
  // The host entries ending in .DAT or .OLD whose names are not DOS names.
  std::vector<std::string> others, newOthers;
  bool apart = false;  // NEWFOLDER is another folder than FOLDER
};

// Opens and scans FOLDER and NEWFOLDER, each a host path; a folder that
// cannot be opened stops the program (003, 005, ...) at "open", one whose
// read fails part-way at "read" (162 for an I/O error), naming the folder as
// it was given.
void openLogFolders(std::string_view folder, std::string_view newFolder, LogFolders& folders);

// The files of one log while it is judged.
struct LogFiles {
  FolderEntry backup;
  OpenedFile backupFile;
  const DriveDir* newDir = nullptr;  // the folder of the new file judged
  FolderEntry newFile;
  OpenedFile newFileOpen;
};

enum class Hold {
  probe,      // a lock another run holds is only looked for, and none is kept
  exclusive,  // each file is locked as a conversion locks it, and stays so in files
};

// Judges FOLDER's backup base.OLD (base a DOS base name: "CATCH91") and its
// new file. A backup that is not there, or cannot be opened or read, is
// unreadable (with 002 at open NAME.OLD for a missing one); a new file that
// cannot be opened is newFileUnreadable; a read that fails while they are
// compared, notComparable: stopOf gives the stop. With Hold::exclusive, a
// lock that fails for another reason than another run stops the program.
// backup, when given, is FOLDER's entry for base.OLD as the caller just
// looked at it (entryOf), not looked at again.
LogStanding judgeBackup(const LogFolders& folders, std::string_view base, Hold hold, LogFiles& files,
                        const FolderEntry* backup = nullptr);

// Judges a .DAT entry of dir without a backup: base.DAT, a DOS name of the
// scanned names (base a DOS base name), or the host entry hostName whose
// name is not a DOS name. The standing is oldLayout, newLayout or
// notCatchLog as the integrity check judges the bytes (old layout is what it
// accepts; new layout, whole 564-byte records it does not); convertingNow,
// ambiguousName, notAFile or unreadable; and for a catch log whose name is
// not a DOS name, notDosName. A .OLD host entry whose name is not a DOS
// name is backupNotDosName, and judgeNotDosName gives false for one that
// is no plain file and leads to none: no backup.
void judgeUnconverted(const DriveDir& dir, const FolderNames& names, std::string_view base,
                      LogStanding& standing);
bool judgeNotDosName(const DriveDir& dir, const std::string& hostName, LogStanding& standing);

}  // namespace qf
