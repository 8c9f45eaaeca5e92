// How the program ends. Deep code never exits: it throws a ProgramEnd,
// which travels up to main. main restores the terminal, prints the message
// (if any) on standard output and returns the status.
#pragma once

#include <string>

namespace qf {

struct ProgramEnd {
  int status;
  std::string message;  // printed after the terminal is restored; may be empty
};

}  // namespace qf
