// The command line. Converting needs none: the program asks for what it
// needs. --help and --version answer on standard output without opening
// the terminal; anything else is a usage error (status 64, as 2 already
// means "file not found").
#pragma once

#include <string>

namespace qf {

enum class CommandLineAction { run, help, version, usageError };

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  std::string error;  // for a usage error: one line naming what was wrong
};

CommandLine parseCommandLine(int argc, const char* const* argv);

constexpr int kUsageStatus = 64;

// Every exit status of the program with what it means: the one list that
// --help prints and the README and manual page follow.
struct ExitStatusRow {
  int status;
  const char* meaning;
};
extern const ExitStatusRow kExitStatuses[];
extern const int kExitStatusCount;

std::string helpText();
std::string versionText();  // "qfconvert X.Y.Z"

}  // namespace qf
