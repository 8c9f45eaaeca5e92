// qfconvert: converts catch-log data base files from the 410-byte record
// layout to the 564-byte layout. See qfconvert(1).
#include <unistd.h>

#include <clocale>
#include <exception>
#include <string>

#include "companions/account_lines.h"
#include "companions/companion.h"
#include "interaction/command_line.h"
#include "interaction/main_loop.h"
#include "services/console/escaped_text.h"
#include "services/console/terminal_writer.h"
#include "services/console/terminfo_terminal.h"
#include "services/files/dos_error.h"
#include "services/program_end.h"

int main(int argc, char** argv) {
  // First, so that escaping knows the locale's character set.
  std::setlocale(LC_ALL, "");
  qf::CommandLine line = qf::parseCommandLine(argc, argv);
  switch (line.action) {
    case qf::CommandLineAction::help:
      return qf::writeStandardOutput(qf::helpText());
    case qf::CommandLineAction::version:
      return qf::writeStandardOutput(qf::versionText() + "\n");
    case qf::CommandLineAction::usageError:
      qf::printError(line.error);  // escaped: it may carry an argument
      return qf::kUsageStatus;
    case qf::CommandLineAction::status:
    case qf::CommandLineAction::restore:
    case qf::CommandLineAction::restoreAll:
    case qf::CommandLineAction::exportLog:
    case qf::CommandLineAction::summary:
    case qf::CommandLineAction::convertAll:
      return qf::runCompanion(line);
    case qf::CommandLineAction::run:
      break;
  }

  std::string error;
  bool outOfDescriptors = false;
  auto terminal = qf::openTerminfoTerminal(error, outOfDescriptors);
  if (!terminal) {
    qf::printError(error);  // escaped: it may carry $TERM
    return outOfDescriptors ? qf::kTooManyOpenFiles : 1;
  }
  std::string message, hostDetail;
  qf::RunAccount account;
  int status;
  try {
    status = qf::runProgram(*terminal, message, hostDetail, line.pauseMs, &account);
  } catch (const std::exception& e) {
    message = "qfconvert: unexpected failure: " + qf::escapedForTerminal(e.what());
    status = 1;
  } catch (...) {
    message = "qfconvert: unexpected failure";
    status = 1;
  }
  qf::restoreTerminal();
  // None of these lines waits on a terminal that takes nothing.
  if (!message.empty()) qf::writeClosingText(STDOUT_FILENO, message + "\n");
  // The host line of a file stop follows the stop's own line; then what the
  // run left of the logs it met. After a stop nothing is read again: the
  // stop is to end the program now.
  if (!hostDetail.empty()) qf::writeClosingText(STDERR_FILENO, qf::escapedForTerminal(hostDetail) + "\n");
  try {
    for (const std::string& told : qf::accountLines(account, status != qf::kStopStatus))
      qf::writeClosingText(STDERR_FILENO, told + "\n");
  } catch (...) {
    // Nothing more to tell than what was told.
  }
  return status;
}
