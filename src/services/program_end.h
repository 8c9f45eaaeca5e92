// How the program ends. Deep code never exits: it throws a ProgramEnd,
// which travels up to main. main restores the terminal, prints the message
// (if any) on standard output, then the host line (if any) on standard
// error, and returns the status.
#pragma once

#include <string>

namespace qf {

// The status of a stop: Ctrl-C, a stop signal, a terminal gone away.
constexpr int kStopStatus = 255;

struct ProgramEnd {
  int status;
  std::string message;  // printed after the terminal is restored; may be empty
  // A file stop's line for standard error, "qfconvert: <host path>: <reason>",
  // naming the host file behind the DOS name of message. Raw bytes: main
  // prints it through escapedForTerminal. Empty for a stop that is no file
  // stop.
  std::string hostDetail = {};
};

}  // namespace qf
