// How the program ends. Deep code never exits: it throws a ProgramEnd,
// which travels up to main. main restores the terminal, prints the message
// (if any) on standard output, then the host line (if any) on standard
// error, and returns the status.
#pragma once

#include <string>

namespace qf {

// The status of a stop: Ctrl-C, a stop signal, a terminal gone away.
constexpr int kStopStatus = 255;

// What a run-time stop was raised for, set where it is raised: a decision
// made on a stop reads this, never the stop's words.
enum class StopSubject {
  none,       // no file: a signal, Esc, a usage fault
  log,        // the log under its own name
  backup,     // the log under its backup name NAME.OLD
  logFolder,  // the folder of the logs and backups
  newFile,    // the new file a conversion writes
  newFolder,  // the folder of the new files, or its file system
  output,     // a file written in place of standard output
};

struct ProgramEnd {
  int status;
  std::string message;  // printed after the terminal is restored; may be empty
  // A file stop's line for standard error, "qfconvert: <host path>: <reason>",
  // naming the host file behind the DOS name of message. Raw bytes: main
  // prints it through escapedForTerminal. Empty for a stop that is no file
  // stop.
  std::string hostDetail = {};
  StopSubject subject = StopSubject::none;
  std::string operation = {};  // "open", "create", "write", ...; empty for no file stop
  int hostError = 0;           // the system's errno behind it; 0 for the program's own refusal
};

}  // namespace qf
