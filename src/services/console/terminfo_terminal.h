// The real terminal: the controlling terminal (/dev/tty), driven through its
// terminfo description, so that standard output stays free for the
// run-time stop message. It holds the terminal's modes, its input and its
// suspension; what it shows is made by the painter (frame_painter.h) and
// sent by the writer (terminal_writer.h).
//
// Each update sends only what the terminal does not already show of the
// model, in one write (a terminal that takes it in parts takes more); a
// model the terminal already shows sends nothing. After a stop on a
// stalled terminal (see terminal_writer.h) the terminal is given back with
// its modes set at once, and what main writes after it does not wait on it
// either (see restoreTerminal).
//
// The size is always the terminal's own (LINES and COLUMNS are not read).
// The model is painted at the top left, or as 24 of its rows on a terminal
// of 24 (see screen_view.h); a terminal smaller than 80 x 24 shows a notice
// to enlarge it instead, wrapped to its width, and keys typed meanwhile are
// dropped with a bell. A resize, or the return from Ctrl-Z, clears the
// terminal and paints the model again.
//
// While the program runs, flow control is off on a pseudo-terminal or a
// virtual console (terminal_device.h), so that Ctrl-S is a key like any
// other instead of freezing the screen; on a serial line it stays as set.
//
// Input is read as it arrives, at key waits, during pauses and now and then
// during file work, into the program's own queue, so that an Esc is told
// by what came with it (see key_decoder.h). The queue holds at most 4 KiB
// of key bytes typed ahead: past that the program stops reading, at the
// end of a key, and the rest waits in order in the terminal's own queue
// until keys are taken (the terminal is still watched for a hang-up).
// Waiting wakes only for a key, a signal or a resize. A stop signal
// (process_state.h) and the end of the terminal's input (it went away) are
// a stop: the console ends the program. Ctrl-Z (and TTIN, TTOU) gives the
// terminal back around the stop; a crash signal gives it back before the
// process dies, the shell's line at the start of the last row of the
// terminal's size at the time.
#pragma once

#include <memory>
#include <string>

#include "services/console/terminal.h"

namespace qf {

struct TerminalCapabilities;

// What the painter needs of the terminal whose terminfo description is
// set up (setupterm), its glyphs in the locale's encoding; prepared.
void loadCapabilities(TerminalCapabilities& caps);

// Installs the signal handlers (process_state.h) and opens the terminal.
// Returns nothing when it cannot be opened, with the reason in error, and
// outOfDescriptors set when that is because no descriptor is left.
std::unique_ptr<Terminal> openTerminfoTerminal(std::string& error, bool& outOfDescriptors);

// Gives the user back the terminal as it was found.
// Safe to call more than once, and when nothing was opened. After a stop on
// a stalled terminal, standard output and error, where they are that
// terminal, no longer block: a line it cannot take at once is dropped.
void restoreTerminal();

}  // namespace qf
