// The program: the drive prompts, choosing a file until one passes the
// check, the rename to its .OLD backup, the conversion and the completion
// prompt, over and over. It ends only by a ProgramEnd: Esc (status 0), a
// run-time stop, or Ctrl-Break.
#pragma once

#include <string>

#include "interaction/run_account.h"
#include "records/conversion_pass.h"
#include "records/counted_text.h"
#include "services/console/console.h"
#include "services/console/terminal.h"
#include "services/files/record_file.h"

namespace qf {

struct ProgramState {
  CountedText<2> sourceDrive;
  CountedText<2> destinationDrive;
  bool fileAccepted = false;
  char lastKey = 0;
  CountedText<20> targetName;
  CountedText<30> selectedName;
  // The log the last check accepted and the destination, open and locked
  // from the check to the end of the pass.
  ConversionFiles files;
};

// A drive answer completed with ':' when it has none, kept to two
// characters: "a" -> "a:", "" -> ":", "AB" -> "AB".
std::string completeDrive(std::string answer);

// Each record screen of a conversion shows for pauseMs milliseconds. What
// the run does to the logs it meets is noted in account.
[[noreturn]] void runMainLoop(Console& console, RunAccount& account, int pauseMs = kRecordPauseMs);

// Runs the program on a terminal until it ends; returns the exit status and
// leaves any stop message in message, and the host line of a file stop in
// hostDetail (see ProgramEnd). account, when given, receives what the run
// did to the logs it met, for the lines that account for them (see
// run_account.h).
int runProgram(Terminal& terminal, std::string& message, std::string& hostDetail, int pauseMs = kRecordPauseMs,
               RunAccount* account = nullptr);

}  // namespace qf
