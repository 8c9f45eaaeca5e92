// --status: how every log of a folder stands. One line per name in name
// order, whatever its case (the name padded to 12 columns, two spaces, its
// state as log_state.h words it), then a summary line. The names are
// FOLDER's backups NAME.OLD, and every .DAT entry of FOLDER and NEWFOLDER
// without a backup, whatever its name: a name in both folders is one line,
// of FOLDER's entry. A name that is not a DOS name is shown as the host's,
// escaped for the terminal. A .DAT file of neither layout is listed but
// counted apart in the summary, after a "; ":
//   3 logs: 1 converted or used since, 2 still to convert or to look at; 1 other .DAT file is not a catch log
// A file that cannot be opened or read is a line of its own, and the
// report goes on. Every file is opened for reading only, and a lock another
// run holds is only probed for, so a conversion started meanwhile is never
// stopped by it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "companions/log_state.h"

#include "companions/companion.h"

namespace qf {

// One line's judgement: the log's standing, its DOS base name ("" for a
// name that is not a DOS name), whether it was found in NEWFOLDER only, and
// whether it was judged as FOLDER's backup NAME.OLD with its new file.
struct StandingFound {
  LogStanding standing;
  std::string base;
  bool newFolderOnly = false;
  bool backup = false;
};

// Judges every line of the report in its order, handing each to fn; a stop
// is looked for before each.
void forEachStanding(const LogFolders& folders, const std::function<void(const StandingFound&)>& fn);

// The line, without its line end, of a log a command leaves as it is: the
// report line, then what to do about it where its state does not say it
// ("  (left as it is; let the other run finish, then ask again)"), folder
// and newFolder as a --restore command names them.
std::string leftLine(const StandingFound& found, const std::string& folder, const std::string& newFolder);

// A report line without its line end: the name padded to 12 columns, two
// spaces, the state's words.
std::string statusLine(const LogStanding& standing);

// The status of --status when any line is not "converted" or "used since".
constexpr int kLogsToLookAtStatus = 10;

// Writes the report on the logs of folder, whose new files are in
// newFolder (host paths); gives 0 when every log is converted or used
// since (a new-layout log without a backup counts as converted; a file that
// is no catch log does not count), else kLogsToLookAtStatus. A folder that
// cannot be opened stops the program (003, 005, ... at open), one whose
// read fails part-way too (162 at read for an I/O error).
int reportStatus(std::string_view folder, std::string_view newFolder, ReportOut& out);

}  // namespace qf
