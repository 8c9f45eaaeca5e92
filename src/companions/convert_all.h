// --convert: every log of a folder that is not converted yet, by the steps
// the program takes for one file it is given (the integrity check, the
// destination's examination and its rule, the rename to NAME.OLD, the pass,
// the flushes, the put-back of a stop before the first record, the locks),
// without the record screens and without the pause.
//
// The logs converted are those --status calls "old layout: not converted
// yet", in its order; every other log is left as it is and listed first
// with its state and what to do about it. Before the first rename the new
// files' folder must have room for all the new files (564/410 of each
// log's length), else nothing is renamed (101). While standard error is a
// terminal each log's progress is a line there that a bar and a count
// fill, ending with its verdict. A failure that belongs to one log (a
// refusal of the check, 080, 032, a log that cannot be read) is told with
// its host line and the next log is taken; one that belongs to the
// destination (101, 150, 152, 162, its folder gone or shut) ends the run
// after that log. A stop (Ctrl-C, SIGTERM, SIGHUP) ends the log under way
// (put back before its first record, else left partial and named with the
// command that puts it back) and converts no further log. The run ends
// with the report of --status.
#pragma once

#include <string_view>

#include "companions/companion.h"

namespace qf {

// Converts folder's logs, new files into newFolder (host paths); with
// dryRun only lists what it would convert and touches nothing. Returns the
// report's status (0: every log converted or used since), or the stop's.
int convertAll(std::string_view folder, std::string_view newFolder, bool dryRun, ReportOut& out);

}  // namespace qf
