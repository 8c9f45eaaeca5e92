// --status: how every log of a folder stands. One line per log in name
// order (its DOS name padded to 12 columns, two spaces, its state as
// log_state.h words it), then a summary line. The logs are FOLDER's
// backups NAME.OLD, and FOLDER's NAME.DAT files without one that the
// integrity check accepts, another run holds, or two host files share;
// other files are not listed. Every file is opened for reading only, and a
// lock another run holds is only probed for, so a conversion started
// meanwhile is never stopped by it.
#pragma once

#include <string_view>

#include "interaction/companion.h"

namespace qf {

// The status of --status when any line is not "converted" or "used since".
constexpr int kLogsToLookAtStatus = 10;

// Writes the report on the logs of folder, whose new files are in
// newFolder (host paths); gives 0 when every log is converted or used
// since, else kLogsToLookAtStatus. A folder that cannot be read stops the
// program (003, 005, ...).
int reportStatus(std::string_view folder, std::string_view newFolder, ReportOut& out);

}  // namespace qf
