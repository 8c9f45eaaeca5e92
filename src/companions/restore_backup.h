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

namespace qf {

// base is the log's DOS base name ("CATCH91"); folder and newFolder are
// host paths. Gives the exit status.
int restoreBackup(std::string_view base, std::string_view folder, std::string_view newFolder, ReportOut& out);

}  // namespace qf
