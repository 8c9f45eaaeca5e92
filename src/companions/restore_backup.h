// --restore: puts FOLDER's backup NAME.OLD back as NAME.DAT when nothing
// can be lost by it, that is when the log's new file (judged as
// log_state.h says) is not there, or is no more than the conversion of the
// backup, whole or in part, a conversion makes again. Such a new file is
// removed first, then the backup renamed back (never replacing anything),
// and each folder flushed. A new file used since, or that differs, holds
// what a conversion cannot make again: nothing changes, status 80. Both
// files are locked as a conversion locks them, so a running conversion is
// refused (032); no backup is 002. The report is one line: what was done,
// or why nothing was.
#pragma once

#include <string_view>

#include "companions/companion.h"
#include "companions/log_state.h"

namespace qf {

// Puts the backup of a log judged restorable with Hold::exclusive back, as
// --restore does (files as judgeBackup left them, still locked), and
// writes the line that says what was done. A stop asked for before the
// new file is removed changes nothing; a failure stops with the run-time
// error of its operation (remove, rename), after a line saying what was
// done before it.
void putBackupBack(const LogFolders& folders, const LogStanding& standing, const LogFiles& files, ReportOut& out);

// base is the log's DOS base name ("CATCH91"); folder and newFolder are
// host paths. Gives the exit status.
int restoreBackup(std::string_view base, std::string_view folder, std::string_view newFolder, ReportOut& out);

}  // namespace qf
