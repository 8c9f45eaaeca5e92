// qfconvert: converts catch-log data base files from the 410-byte record
// layout to the 564-byte layout. See qfconvert(1).
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "interaction/command_line.h"
#include "interaction/main_loop.h"
#include "services/curses_terminal.h"

int main(int argc, char** argv) {
  qf::CommandLine line = qf::parseCommandLine(argc, argv);
  switch (line.action) {
    case qf::CommandLineAction::help:
      std::fputs(qf::helpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case qf::CommandLineAction::version:
      std::printf("%s\n", qf::versionText().c_str());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case qf::CommandLineAction::usageError:
      std::fprintf(stderr, "%s\n", line.error.c_str());
      return qf::kUsageStatus;
    case qf::CommandLineAction::run:
      break;
  }

  std::setlocale(LC_ALL, "");
  std::string error;
  auto terminal = qf::openCursesTerminal(error);
  if (!terminal) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string message;
  int status;
  try {
    status = qf::runProgram(*terminal, message);
  } catch (const std::exception& e) {
    message = std::string("qfconvert: unexpected failure: ") + e.what();
    status = 1;
  } catch (...) {
    message = "qfconvert: unexpected failure";
    status = 1;
  }
  qf::restoreTerminal();
  if (!message.empty()) std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  return status;
}
