// The real terminal: curses on the controlling terminal (/dev/tty), so that
// standard output stays free for the run-time stop message.
//
// The model is painted at the top left, or as 24 of its rows on a terminal
// of 24 (see screen_view.h); a terminal smaller than 80 x 24 shows a notice
// to enlarge it instead, and keys typed meanwhile are dropped with a bell.
// A resize, or the return from Ctrl-Z, repaints every cell.
//
// Input is read as it arrives, at key waits, during pauses and now and then
// during file work, into the program's own queue, so that an Esc is told
// by what came with it (see key_decoder.h). Waiting wakes only for a key, a
// signal or a resize. Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, and the end of
// the terminal's input (it went away), are a stop: the console ends the
// program. A crash signal restores the terminal before the process dies.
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
