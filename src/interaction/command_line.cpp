#include "interaction/command_line.h"

#include <cstdio>
#include <string_view>

namespace qf {

const ExitStatusRow kExitStatuses[] = {
    {0, "left with Esc in the file list or at the completion prompt"},
    {1, "the terminal could not be opened or its type cannot draw the screen, or an unexpected failure"},
    {2, "file not found (qf.exe, or a chosen file)"},
    {3, "path not found (a drive folder that does not exist)"},
    {4, "too many open files"},
    {5, "access denied, or a name that matches two host files"},
    {32, "file in use: the destination is the log under a second name or a symbolic link, another run holds the file, or the log changed after its check"},
    {64, "usage: an argument the program does not know"},
    {80, "a file of that name holds what this run cannot make again"},
    {100, "short read"},
    {101, "disk full or file too large"},
    {103, "file not open"},
    {150, "write-protected (a read-only file system)"},
    {152, "drive not ready"},
    {162, "general failure: an I/O error, a failed flush, or a new file gone from its name"},
    {255, "Ctrl-C, SIGTERM, SIGHUP or SIGQUIT, or the terminal went away"},
};
const int kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc <= 1) return line;
  std::string_view first = argv[1];
  if (argc > 2) {
    line.action = CommandLineAction::usageError;
    line.error = "qfconvert: too many arguments; usage: qfconvert [--help | --version]";
  } else if (first == "-h" || first == "--help") {
    line.action = CommandLineAction::help;
  } else if (first == "-V" || first == "--version") {
    line.action = CommandLineAction::version;
  } else {
    line.action = CommandLineAction::usageError;
    line.error = "qfconvert: unknown argument '" + std::string(first) + "'; usage: qfconvert [--help | --version]";
  }
  return line;
}

std::string versionText() { return std::string("qfconvert ") + QF_VERSION; }

std::string helpText() {
  std::string text =
      "Usage: qfconvert [--help | --version]\n"
      "\n"
      "Converts Quillfin ][ catch-log data base files from the old 410-byte record\n"
      "layout to the 564-byte layout of version 2.5 and newer. Run it without\n"
      "arguments in the folder that holds qf.exe: it asks for the source and the\n"
      "destination drive, lists the .DAT files of the source drive and converts the\n"
      "one you choose. The original is kept as NAME.OLD on the source drive.\n"
      "\n"
      "Environment:\n"
      "  QF_DRIVE_A ... QF_DRIVE_Z  the host folder of each DOS drive; a drive\n"
      "                             without one is the current folder\n"
      "  ESCDELAY                   milliseconds that tell Esc from a key sequence\n"
      "                             (25)\n"
      "\n"
      "Keys:\n"
      "  cursor keys   move the marker in the file list\n"
      "  Enter         choose the marked file; end a drive answer\n"
      "  Esc           leave, in the file list or at the completion prompt;\n"
      "                clear a drive answer\n"
      "  Backspace     remove the last character of a drive answer\n"
      "  Ctrl-C        stop at once (the way out at a drive prompt)\n"
      "  Ctrl-Z        suspend; fg brings the screen back\n"
      "\n"
      "Exit status:\n";
  // Each status on its own lines, its meaning wrapped at 80 columns.
  for (int i = 0; i < kExitStatusCount; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "  %-4d", kExitStatuses[i].status);
    std::string line = number;
    std::string_view rest = kExitStatuses[i].meaning;
    while (!rest.empty()) {
      std::size_t word = rest.find(' ');
      std::string_view next = rest.substr(0, word);
      if (line.size() + 1 + next.size() > 79) {
        text += line + "\n";
        line = std::string(6, ' ');
      }
      line += " ";
      line += next;
      rest = word == std::string_view::npos ? std::string_view() : rest.substr(word + 1);
    }
    text += line + "\n";
  }
  text += "\nThe terminal must be at least 80 x 24. See qfconvert(1).\n";
  return text;
}

}  // namespace qf
