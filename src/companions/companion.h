// The companion commands, which answer without the terminal: --status,
// --restore, --restore --all, --convert, --export and --summary (see
// command_line.h). Each writes its report on standard output; a stop's two
// lines (the "Runtime error" line and the host line) go to standard error,
// so that they never mix with a report or CSV.
// Ctrl-C and the other signals that stop the program (process_state.h)
// end a command with 255 once the file operation under way is done, and
// output that waits on a reader that takes nothing (a pipe nobody reads, a
// terminal held by Ctrl-S) holds a stop a quarter of a second at most; a
// write to standard output that fails ends it with status 1 and a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interaction/command_line.h"
#include "services/program_end.h"

namespace qf {

// Where a companion command writes its report, buffered: standard output in
// the program, any open descriptor in tests, or a file in place of
// standard output (--export --output).
struct ReportOut {
  int fd = 1;
  std::string pending;
  // The file written in place of standard output, as given and as an
  // absolute host path; both empty for standard output.
  std::string file, hostPath;
  // What stands should a stop end the command from now on, said on
  // standard error after it as it is (escaped by whoever sets it: it may
  // hold a command to paste); empty for nothing to say.
  std::string leftAtStop;
};

// Adds text to the report, writing it out once enough is pending (a large
// piece with nothing pending straight away).
void put(ReportOut& out, std::string_view text);
// Writes out everything pending. A write that fails ends the command:
// status 1 with "qfconvert: standard output: <reason>" (255 when a stop is
// pending); for a file, the run-time stop at write of the file (101 for a
// full disk).
void flushOut(ReportOut& out);

// Writes text on standard error as it is, waiting for room as standard
// output does (a stop ends the wait, dropping the rest); a write that fails
// is not told.
void writeError(std::string_view text);
// Writes a line on standard error, escaped for the terminal.
void printError(const std::string& text);
// Writes text as it is on standard error (writeError), after what is
// pending of the report, so that the two read in order on one terminal.
void tell(ReportOut& out, const std::string& text);
// A stop's message without the name at its end ("Runtime error 080 at
// create"), for a line whose host line names the file.
std::string stopWords(const ProgramEnd& end);
// The logs a stop names as not reached, before "and N more".
constexpr std::size_t kNamedNotReached = 20;
// names[from] on, comma-separated, the first kNamedNotReached of them and
// "and N more" for the rest: "A3.DAT, A4.DAT and 3 more".
std::string namesText(const std::vector<std::string>& names, std::size_t from);

// Writes all of text on standard output, as a command's report is written,
// and gives 0; a write that fails gives 1 and says why on standard error
// ("qfconvert: standard output: No space left on device"). For --help and
// --version.
int writeStandardOutput(std::string_view text);

// Runs the command of a status, restore, restoreAll, convertAll, exportLog
// or summary line to its end and gives the exit status; prints what ends
// it.
int runCompanion(const CommandLine& line);

}  // namespace qf
