// The command line. Converting needs none: the program asks for what it
// needs; --pause MS only changes how long each record screen shows. --help
// and --version answer on standard output without opening the terminal, and
// so do the companion commands --status, --restore (of one log, or with
// --all of every log of a folder), --export and --summary, which take
// host paths (--export's --output OUT anywhere among its operands, once),
// and --convert, which converts every log of a folder without the
// terminal. Anything else, a malformed argument included, is a usage
// error (status 64, as 2 already means "file not found").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qf {

enum class CommandLineAction { run, help, version, usageError, status, restore, restoreAll, exportLog, summary, convertAll };

constexpr int kMaxPauseMs = 5000;
constexpr int kDefaultPauseMs = 500;  // the conversion's own, kRecordPauseMs

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  std::string error;  // for a usage error: one line naming what was wrong
  int pauseMs = kDefaultPauseMs;  // run: how long each record screen shows, 0 to kMaxPauseMs
  std::string name;       // restore: the log's DOS base name in upper case ("CATCH91")
  std::string folder;     // status, restore, restoreAll, convertAll: the folder of the logs and backups
  std::string newFolder;  // status, restore, restoreAll, convertAll: the folder of the new files
  std::vector<std::string> files;  // exportLog, summary: the logs, and folders of logs, to read
  std::string output;              // exportLog: the file to write, empty for standard output
  bool dryRun = false;              // convertAll, restoreAll: only list what would be done
};

// What a usage error's line ends in.
constexpr std::string_view kUsage =
    "usage: qfconvert [--pause MS | --status [FOLDER [NEWFOLDER]] | --restore NAME [FOLDER [NEWFOLDER]] | "
    "--restore --all [--dry-run] [FOLDER [NEWFOLDER]] | "
    "--export [--output OUT] FILE... | --summary FILE... | --convert [--dry-run] [FOLDER [NEWFOLDER]] | --help | --version]";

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
