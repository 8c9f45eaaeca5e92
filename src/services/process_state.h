// The state of the process as a whole, apart from the terminal: the signal
// handlers, the stop they note, the wake-up pipe they write to, and what a
// crash gives back on the terminal.
//
// The stop (Ctrl-C, SIGTERM, SIGHUP, ...) may be read by every layer: the
// console notices it at its writes and key reads; the file services at
// every retry of a call a signal interrupted, so a storm of interrupted
// reads cannot keep the program from stopping.
//
// The signals the program answers while it holds the terminal, each in one
// of five ways. Every handler is async-signal-safe: it sets a flag, writes
// a byte to the wake-up pipe, and (for a crash only) writes the terminal's
// leave sequence and sets its modes back.
//
//  - A stop (status 255, as Ctrl-C): HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
//    VTALRM, PROF, IO, PWR, XCPU, STKFLT and every real-time signal,
//    SIGRTMIN() to SIGRTMAX(). The handler notes the stop (process_state.h)
//    and wakes the wait; the program then ends as after Ctrl-C, the
//    terminal given back on the way out. Of these, a signal the program was
//    started with ignored (nohup, a shell's trap '') stays ignored, as it
//    would not have ended the program; HUP, INT, QUIT and TERM are always a
//    stop.
//  - A crash: ILL, ABRT, BUS, FPE, SEGV, TRAP, SYS. The handler, on a stack
//    of its own so that a stack overflow gets there too, gives the terminal
//    back (leave sequence, modes as they were found; the terminal's
//    descriptor does not block, so a stalled terminal drops the sequence
//    rather than holding the handler), then the signal's
//    default action ends the process, with a core dump where allowed: the
//    shell sees 128 + the signal's number.
//  - A suspension: TSTP, TTIN, TTOU. In the foreground, with the terminal
//    held, the handler notes it and wakes the wait; the terminal gives
//    itself back, stops the process with the signal's own default action,
//    and takes the terminal again when it is continued (see
//    suspendProcess). In the background, or with no terminal held, the
//    handler stops the process itself, at once, as the default action
//    would: a background job that touches the terminal is stopped until
//    it is brought to the foreground, never kept retrying.
//  - A repaint: WINCH (a resize) and CONT (a return from a stop).
//  - Ignored: PIPE and XFSZ, which come back as errors of the write that
//    caused them (a vanished terminal, the file-size limit: 101).
#pragma once

#include <termios.h>

#include <string_view>

namespace qf {

// Notes a stop; async-signal-safe.
void noteStopSignal();
bool stopSignalled();

// Throws the stop (status 255, no message) when one is noted: for the file
// services, which have no screen to show it on.
void stopIfSignalled();

// Makes the wake-up pipe, the crash stack, and installs every handler.
// Called before the terminal is opened.
void installSignalHandlers();

// The read end of the pipe a signal's byte wakes a wait through, -1 when
// it could not be made (the wait then looks now and then); and empties it.
int signalWakeFd();
void drainSignalWake();

// Whether a resize or a return from a stop asked for a full repaint since
// the last call.
bool takeRepaint();

// The suspending signal noted since the last call, 0 for none.
int takeSuspend();

// Stops the process as signo's default action does, and gives control back
// once it is continued (at once in an orphaned process group, which the
// system does not stop).
void suspendProcess(int signo);

// The terminal the program holds, fd, and the modes a crash handler sets
// it back to (nullptr: leave them). Prepared while it is safe to; fd -1
// once the terminal is given back for good. No leave sequence is set.
void prepareCrashRestore(int fd, const termios* saved);

// The bytes a crash handler writes before it sets the modes (attributes
// off, the shell's line cleared, the cursor shown, the main screen), at
// most 256. Safe to call at any time, a crash signal included: the handler
// finds either the sequence before or this one, whole.
void setCrashLeaveSequence(std::string_view bytes);

}  // namespace qf
