// The real terminal: curses on the controlling terminal (/dev/tty), so that
// standard output stays free for the run-time stop message.
//
// The model is painted at the top left; a terminal smaller than 80 x 25
// shows a notice to enlarge it instead, and is repainted on resize. Ctrl-C,
// SIGTERM, SIGHUP and SIGQUIT only set a flag; key reads and pauses wake for
// it and the console ends the program. A crash signal restores the terminal
// before the process dies.
#pragma once

#include <memory>
#include <string>

#include "services/terminal.h"

namespace qf {

// Installs the stop and crash signal handlers and opens the terminal.
// Returns nothing, with the reason in error, when it cannot be opened.
std::unique_ptr<Terminal> openCursesTerminal(std::string& error);

// Leaves curses and gives the user back the terminal as it was found.
// Safe to call more than once, and when nothing was opened.
void restoreTerminal();

}  // namespace qf
