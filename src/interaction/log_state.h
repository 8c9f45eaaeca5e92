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

#include "records/conversion_match.h"
#include "services/files/host_files.h"

namespace qf {

enum class LogState {
  converted,        // the new file is exactly the conversion of the backup
  usedSince,        // the whole conversion, then whole new-layout records added
  partial,          // a shorter prefix of the conversion, a zero tail allowed up to its length
  differs,          // anything else in the new file
  notConverted,     // a backup without a new file
  oldLayout,        // FOLDER's NAME.DAT, accepted by the integrity check, without a backup
  convertingNow,    // another run holds the log, the backup or the new file
  ambiguousName,    // two host files for the backup's, the log's or the new file's name
  newFileIsLink,    // the new file's name is a symbolic link
  newFileNotPlain,  // the new file's name is a folder, a device or a pipe
};

struct LogStanding {
  std::string name;  // the log's DOS name, NAME.DAT
  LogState state = LogState::notConverted;
  ConversionMatch match;  // for converted, usedSince, partial and differs
  std::string hostPath;   // the file the state speaks of: the new file, else the backup or log
};

// The state a comparison of a new file with its backup's conversion gives:
// converted, usedSince, partial or differs.
LogState stateOfMatch(const ConversionMatch& match);
// A state line's words after the name: "converted: 300 of 300 records".
std::string stateText(const LogStanding& standing);
// Nothing more to do for the log: converted, or used since.
bool settled(LogState state);
// Putting the backup back loses nothing: no new file, or one that a
// conversion of the backup makes again (partial or converted).
bool restorable(LogState state);

// The two folders a companion command works on, open and scanned.
struct LogFolders {
  DriveDir folder, newFolder;
  FolderNames names, newNames;
  bool apart = false;  // NEWFOLDER is another folder than FOLDER
};

// Opens and scans FOLDER and NEWFOLDER, each a host path; a folder that
// cannot be read stops the program (003, 005, ...) at "open", naming the
// folder as it was given.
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
// new file. A backup that is not there stops the program (002 at open
// NAME.OLD); a file that cannot be opened or read stops it at open or read.
LogStanding judgeBackup(const LogFolders& folders, std::string_view base, Hold hold, LogFiles& files);

// Judges FOLDER's base.DAT where there is no base.OLD: true, with the
// standing, for a log to list (oldLayout, convertingNow or ambiguousName);
// false for any other file. Stops as judgeBackup does.
bool judgeUnconverted(const LogFolders& folders, std::string_view base, LogStanding& standing);

}  // namespace qf
