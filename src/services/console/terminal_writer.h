// The writer: the program's output to the terminal, each update handed to
// it whole and sent in one write where the terminal takes it.
//
// The terminal is held without blocking: output the terminal has no room
// for waits with the signals, so a stop ends the wait. Once a stop is
// noted, output waits at most a quarter of a second more; a terminal that
// takes nothing in that time (a remote session that stopped reading, a
// line held by flow control) is stalled, and from then on is only offered
// what it can take at once: the rest is dropped.
#pragma once

#include <string_view>

namespace qf {

// The terminal's descriptor, opened not to block (not stalled); -1 once it
// is given back.
void attachTerminalOutput(int fd);

// Sends bytes, waiting for room as long as the terminal takes them; returns
// early when it is stalled (the rest dropped) or has gone away (reading it
// tells the program).
void sendToTerminal(std::string_view bytes);

// Whether the terminal stopped taking output after a stop.
bool terminalStalled();

// What writeWaiting gives when a stop ended its wait.
constexpr int kOutputGivenUp = -1;

// Writes all of bytes to fd, a descriptor the program was given (standard
// output or error of the companion commands), which may block and whose
// open file description is the shell's too. A pipe or terminal is written
// through a description of the program's own that does not block (the
// given one polled, in pieces a poll's room promises, where none can be
// opened); output it has no room for waits with the signals, as the
// terminal's does: once a stop is noted it waits at most a quarter of a
// second more, then kOutputGivenUp, and from then on is only offered what
// is taken at once. A file or /dev/null never waits. Returns 0 once all is
// written, else the errno of the write that failed.
int writeWaiting(int fd, std::string_view bytes);

// Writes what the program says as it ends, on standard output or error,
// whole. Where fd is the terminal the program has let go of (which does not
// block, see restoreTerminal), a terminal that takes nothing for a quarter
// of a second is stalled: it loses what it has not shown, is offered the
// leave sequence and the rest of the line once more, and from then on is
// offered only what it takes at once. Elsewhere (a file, a pipe) the write
// waits as writes do.
void writeClosingText(int fd, std::string_view bytes);

// A stalled terminal loses what it was sent and has not shown: it would
// otherwise still hold it when given back.
void dropUntakenOutput();

// The leave sequence as it was sent as the terminal was given back, kept
// for writeClosingText: a terminal that stalls while the program's last
// lines wait on it loses what it had not shown, and is offered the leave
// again before them.
void keepLeaveSequence(std::string_view bytes);

// Whether a signal's wake-up byte was taken while output waited, since the
// last call: the input's next wait must not sleep on it.
bool takeOutputWake();

// How many bytes the terminal has taken since the program started.
long long terminalBytesSent();

// The monotonic clock in milliseconds, as waits for the terminal count.
long long nowMs();

}  // namespace qf
