// --restore --all: puts back every log of a folder that --restore NAME
// would put back, whatever run converted it (no run is remembered: the
// folder's backups NAME.OLD and their new files, judged as log_state.h
// says, are all there is to go by).
//
// The folder is listed once, every log judged in --status's order. Each
// backup whose new file is not there, partial or converted is put back as
// --restore NAME puts one back (locked, judged again, the new file removed,
// the backup renamed, the folders flushed), a line a log. Every other
// backup (used since, differs, converting now, a name two host files share,
// one that cannot be read, ...) and every log another run is converting is
// left as it is and listed first with its state and what to do about it.
// A log whose restore fails (a folder that cannot be written, ...) is told
// with its stop and host line on standard error, and the next log is
// taken. A stop (Ctrl-C, SIGTERM, SIGHUP) restores no further log: the log
// under way is put back whole or not touched, as with --restore NAME, and
// standard error says how many logs were restored, names those not reached
// and the command that goes on. The run ends with the report of --status.
#pragma once

#include <string_view>

#include "companions/companion.h"

namespace qf {

// Restores folder's logs, whose new files are in newFolder (host paths);
// with dryRun only lists what it would restore and touches nothing (0).
// Returns the report's status (0: every log converted or used since, which
// a log restored is not), 10 as well when a log's restore failed, or the
// stop's.
int restoreAll(std::string_view folder, std::string_view newFolder, bool dryRun, ReportOut& out);

}  // namespace qf
