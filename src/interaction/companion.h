// The companion commands, which answer without the terminal: --status,
// --restore and --export (see command_line.h). Each writes its report on
// standard output; a stop's two lines (the "Runtime error" line and the host
// line) go to standard error, so that they never mix with a report or CSV.
// Ctrl-C and the other signals that stop the program (process_state.h)
// end a command with 255 once the file operation under way is done; a
// write to standard output that fails ends it with status 1 and a message.
#pragma once

#include <string>
#include <string_view>

#include "interaction/command_line.h"

namespace qf {

// Where a companion command writes its report, buffered: standard output in
// the program, any open descriptor in tests.
struct ReportOut {
  int fd = 1;
  std::string pending;
};

// Adds text to the report, writing it out once enough is pending.
void put(ReportOut& out, std::string_view text);
// Writes out everything pending. A write that fails ends the command:
// status 1 with "qfconvert: standard output: <reason>" (255 when a stop is
// pending).
void flushOut(ReportOut& out);

// Runs the command of a status, restore or exportLog line to its end and
// gives the exit status; prints what ends it.
int runCompanion(const CommandLine& line);

}  // namespace qf
