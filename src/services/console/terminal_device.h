// Which kind of device the controlling terminal is, told by its device
// number (tty_nr in /proc/self/stat), not by the name of what the program
// opened, which is always /dev/tty.
#pragma once

#include <string_view>

namespace qf {

// The controlling terminal's device number from the text of a
// /proc/<pid>/stat file; 0 when there is none or the text is not one.
unsigned long controllingTerminalIn(std::string_view stat);

// The device number of this process's controlling terminal, 0 for none.
unsigned long controllingTerminal();

// A pseudo-terminal (majors 136-143: terminal windows, tmux, ssh) or a
// virtual console (major 4, minors 1-63): a terminal on which flow control
// (Ctrl-S, Ctrl-Q) only ever freezes the screen, so the program turns it
// off. A serial line (major 4 from minor 64 on, USB serial, ...) keeps it,
// as a slow device or modem on it may need it.
bool isLocalTerminal(unsigned long device);

}  // namespace qf
