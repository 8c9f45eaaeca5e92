// Process-wide state that signal handlers set and every layer may read: a
// stop asked for by a signal (Ctrl-C, SIGTERM, SIGHUP, ...). The console
// notices it at its writes and key reads; the file services at every retry
// of a call a signal interrupted, so a storm of interrupted reads cannot
// keep the program from stopping.
#pragma once

namespace qf {

// Notes a stop; async-signal-safe.
void noteStopSignal();
bool stopSignalled();

// Throws the stop (status 255, no message) when one is noted: for the file
// services, which have no screen to show it on.
void stopIfSignalled();

}  // namespace qf
